#pragma once

// What the figures' programs read of themselves: CPU time and resident memory, from the kernel,
// the same way in the panel's probe and in the floor it is measured against.
#include <QFile>
#include <cstdint>
#include <ctime>
#include <unistd.h>

inline std::int64_t ProcessCpuNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Resident memory now, in kB; 0 when /proc cannot tell.
inline std::int64_t ResidentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}
