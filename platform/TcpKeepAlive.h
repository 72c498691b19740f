#pragma once

#include <optional>

// TCP keepalive on a connected socket, with probes early enough that a converter that vanished
// (its power cut, its cable pulled) is noticed within a minute even while nothing is asked:
// the first probe after 20 s of silence, then a few seconds apart, given up after a few
// unanswered. How the probes' times are set differs between systems; one file for each.
class TTcpKeepAlive {
public:
    struct TTimes {
        bool on = false;
        int idleSeconds = 0;
        int intervalSeconds = 0;
        int probes = 0;

        // How long a vanished peer goes unnoticed while nothing is sent.
        int GiveUpSeconds() const { return idleSeconds + intervalSeconds * probes; }
        bool operator==(const TTimes&) const = default;
    };

    // What Apply asks of this system, as it passes it: Linux takes all three; Windows the idle
    // time and the interval in one call, keeping its own count of probes (10 since Vista).
    static TTimes Requested();
    // `descriptor` is the socket's native handle (QAbstractSocket::socketDescriptor). Returns
    // false when the system refused; the connection works on without the early probes.
    static bool Apply(long long descriptor);
    struct THeld {
        bool on = false;
        // Empty where the system tells whether keepalive is on but not its times (Windows
        // before 10, version 1709, and wine): there the values Apply passed are all there is.
        std::optional<TTimes> times;
    };
    // What the socket holds, read back from the system; empty when it tells nothing at all.
    static std::optional<THeld> Held(long long descriptor);

private:
    enum class TOption { On, Idle, Interval, Probes };
    // One of the socket's settings read back, each system's own.
    static bool ReadOption(long long descriptor, TOption option, int& value);
};
