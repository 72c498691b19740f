#include "platform/TcpKeepAlive.h"

#include <winsock2.h>

#include <mstcpip.h>

bool TTcpKeepAlive::Apply(long long descriptor) {
    // Windows takes the idle time and the interval in one call and keeps its own count of
    // probes (10 since Vista): 3 s between them keeps the give-up at 20 s + 10 × 3 s.
    const auto socket = static_cast<SOCKET>(descriptor);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000U;
    values.keepaliveinterval = 3000U;
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                    nullptr, nullptr) == 0;
}
