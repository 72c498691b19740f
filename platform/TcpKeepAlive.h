#pragma once

// TCP keepalive on a connected socket, with probes early enough that a converter that vanished
// (its power cut, its cable pulled) is noticed within a minute even while nothing is asked:
// the first probe after 20 s of silence, then every 5 s, given up after 4 unanswered. How the
// probes' times are set differs between systems; one file for each.
class TTcpKeepAlive {
public:
    static constexpr int idleSeconds = 20;
    static constexpr int intervalSeconds = 5;
    static constexpr int probes = 4;

    // `descriptor` is the socket's native handle (QAbstractSocket::socketDescriptor). Returns
    // false when the system refused; the connection works on without the early probes.
    static bool Apply(long long descriptor);
};
