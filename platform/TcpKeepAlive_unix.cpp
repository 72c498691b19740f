#include "platform/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool TTcpKeepAlive::Apply(long long descriptor) {
    const int fd = static_cast<int>(descriptor);
    const int on = 1;
    const int idle = idleSeconds;
    const int interval = intervalSeconds;
    const int count = probes;
    bool applied = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    applied = setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && applied;
    applied =
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && applied;
    applied = setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 && applied;
    return applied;
}
