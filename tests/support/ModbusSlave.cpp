/*
 * Runs a Modbus RTU slave on a thread of its own. Run() waits for a request on the far end,
 * receives it through `listener` and records it; Answer() lets `builder` write the reply into a
 * pipe, takes it out, may damage it, records it and sends it. `lock` guards the registers and both
 * records, while the settings a test changes on the way are atomics.
 */
#include "tests/support/ModbusSlave.h"

#include "tests/support/PtyPair.h"

#include <cerrno>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

TModbusSlave::TModbusSlave(TPtyPair& pty) : pty(pty) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The read end is made non-blocking because Answer() reads until nothing is left; the write
    // end stays open, so a blocking read would never return there.
    pipeRead = fds[0];
    pipeWrite = fds[1];
    ::fcntl(pipeRead, F_SETFL, ::fcntl(pipeRead, F_GETFL) | O_NONBLOCK);
    // Neither context is connected: each is handed a descriptor instead of a device.
    listener = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    builder = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    mapping = modbus_mapping_new(0, 0, RegisterCount, 0);
    if (listener == nullptr || builder == nullptr || mapping == nullptr) {
        throw std::runtime_error("libmodbus set-up failed");
    }
    modbus_set_slave(listener, SlaveId);
    modbus_set_slave(builder, SlaveId);
    modbus_set_socket(listener, pty.FarEnd());
    modbus_set_socket(builder, pipeWrite);
    // A request's bytes come together; a torn one is dropped after this gap.
    modbus_set_byte_timeout(listener, 0, 100000);
    // Started last, because Run() uses the contexts and the mapping at once.
    worker = std::thread([this] { Run(); });
}

TModbusSlave::~TModbusSlave() {
    // The thread must be gone before anything it uses is freed. Its poll() gives up after 20 ms,
    // so it soon sees the flag.
    stopping = true;
    worker.join();
    modbus_free(listener);
    modbus_free(builder);
    modbus_mapping_free(mapping);
    ::close(pipeRead);
    ::close(pipeWrite);
}

void TModbusSlave::Run() {
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopping && !closed) {
        pollfd watch{pty.FarEnd(), POLLIN, 0};
        if (watch.fd < 0 || ::poll(&watch, 1, 20) <= 0) {
            continue;
        }
        if ((watch.revents & POLLIN) == 0) {
            // The near end has no reader left and nothing waits; do not spin on it.
            ::usleep(5000);
            continue;
        }
        const int length = modbus_receive(listener, request);
        // -1 is a failed or torn request, 0 one addressed to another slave; neither is recorded or
        // answered.
        if (length <= 0) {
            continue;
        }
        {
            std::lock_guard guard(lock);
            requests.append(QByteArray(reinterpret_cast<const char*>(request), length));
        }
        // Checked after recording, so the request that triggers the closing is in Requests() too.
        // After CloseAfter(2) two requests count it down to 0 and the third closes the far end.
        if (closeAfter == 0) {
            closed = true;
            pty.CloseFarEnd();
            break;
        }
        if (closeAfter > 0) {
            --closeAfter;
        }
        Answer(request, length);
    }
}

void TModbusSlave::Answer(const std::uint8_t* request, int length) {
    // Read once, so that a SetMode() from the test cannot mix two modes within one reply.
    const TSlaveMode now = mode;
    if (now == TSlaveMode::Silent) {
        return;
    }
    {
        // modbus_reply() reads the registers and, for a write request, changes them, while the
        // test may be in SetRegister() or Register().
        std::lock_guard guard(lock);
        if (now == TSlaveMode::Exception) {
            modbus_reply_exception(builder, request, static_cast<unsigned>(exceptionCode.load()));
        } else {
            modbus_reply(builder, request, length, mapping);
        }
    }
    QByteArray reply;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::read(pipeRead, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        reply.append(chunk, static_cast<int>(got));
    }
    if (reply.isEmpty()) {
        return;
    }
    if (now == TSlaveMode::DamagedCrc) {
        // The last byte is the CRC's high one: F2 goes out as 0D.
        reply[reply.size() - 1] = static_cast<char>(~reply[reply.size() - 1]);
    }
    {
        std::lock_guard guard(lock);
        // Recorded before it is sent, so a test that has received the reply already finds it in
        // Replies().
        replies.append(reply);
    }
    const int fd = pty.FarEnd();
    // write() may take only part of the reply, so the rest is sent from where it stopped; errors
    // other than EINTR and EAGAIN drop it.
    for (qsizetype sent = 0; fd >= 0 && sent < reply.size();) {
        const ssize_t put =
            ::write(fd, reply.constData() + sent, static_cast<std::size_t>(reply.size() - sent));
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            break;
        }
        sent += put;
    }
}

void TModbusSlave::SetRegister(int address, std::uint16_t value) {
    if (address < 0 || address >= RegisterCount) {
        throw std::out_of_range("no such register");
    }
    std::lock_guard guard(lock);
    mapping->tab_registers[address] = value;
}

std::uint16_t TModbusSlave::Register(int address) const {
    if (address < 0 || address >= RegisterCount) {
        throw std::out_of_range("no such register");
    }
    std::lock_guard guard(lock);
    return mapping->tab_registers[address];
}

QList<QByteArray> TModbusSlave::Requests() const {
    // The list is copied under the lock, so the caller's copy does not change as more requests
    // come in.
    std::lock_guard guard(lock);
    return requests;
}

QList<QByteArray> TModbusSlave::Replies() const {
    std::lock_guard guard(lock);
    return replies;
}

int TModbusSlave::RequestCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(requests.size());
}
