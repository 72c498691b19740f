/*
 * Reads a socket's keepalive settings back through ReadOption; the times are told only when all
 * three could be read, while on or off is told even without them.
 */
#include "platform/TcpKeepAlive.h"

std::optional<TTcpKeepAlive::THeld> TTcpKeepAlive::Held(long long descriptor) {
    int on = 0;
    if (!ReadOption(descriptor, TOption::On, on)) {
        return std::nullopt;
    }
    THeld held;
    held.on = on != 0;
    TTimes times;
    times.on = held.on;
    if (ReadOption(descriptor, TOption::Idle, times.idleSeconds) &&
        ReadOption(descriptor, TOption::Interval, times.intervalSeconds) &&
        ReadOption(descriptor, TOption::Probes, times.probes)) {
        held.times = times;
    }
    return held;
}
