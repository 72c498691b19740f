/*
 * Opens a pseudo-terminal pair set to raw mode at 9600 baud and closes both ends when destroyed.
 */
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <cstring>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

TPtyPair::TPtyPair() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    termios raw{};
    // Raw mode turns off echo and line-end translation, which would corrupt binary frames.
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    farEnd = master;
    nearEnd = slave;
    path = QString::fromLocal8Bit(name);
}

TPtyPair::~TPtyPair() {
    CloseFarEnd();
    if (nearEnd >= 0) {
        ::close(nearEnd);
    }
}

void TPtyPair::CloseFarEnd() {
    // The exchange hands the descriptor to one caller only, so it is closed once even if two
    // threads arrive together.
    const int fd = farEnd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}
