#include "platform/AvailableMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <limits>
#include <sys/resource.h>

namespace {

constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

// The value after `key` in a /proc file of "Key:   123 kB" lines, in bytes.
std::uint64_t ProcValue(const char* path, const QByteArray& key) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return unknown;
    }
    // Read whole: a /proc file has no size to read up to.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            bool ok = false;
            const std::uint64_t kib =
                line.mid(key.size()).trimmed().split(' ').value(0).toULongLong(&ok);
            return ok ? kib * 1024 : unknown;
        }
    }
    return unknown;
}

// What is left under the limit `resource` once `used` is taken.
std::uint64_t UnderLimit(int resource, std::uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used == unknown) {
        return unknown;
    }
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::uint64_t Number(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unknown;
    }
    bool ok = false;
    const std::uint64_t value = file.read(64).trimmed().toULongLong(&ok);
    return ok ? value : unknown;
}

// The room under memory.max of this process's control group and of each above it ("max" where
// none is set), in the unified hierarchy.
std::uint64_t UnderGroupLimits() {
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly)) {
        return unknown;
    }
    QByteArray group;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("0::")) {
            group = line.mid(3);
        }
    }
    std::uint64_t room = unknown;
    while (group.startsWith('/')) {
        const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(group);
        const std::uint64_t limit = Number(folder + QStringLiteral("/memory.max"));
        const std::uint64_t used = Number(folder + QStringLiteral("/memory.current"));
        if (limit != unknown && used != unknown) {
            room = std::min(room, limit > used ? limit - used : 0);
        }
        if (group == "/") {
            break;
        }
        group.truncate(std::max<qsizetype>(group.lastIndexOf('/'), 1));
    }
    return room;
}

} // namespace

std::uint64_t TAvailableMemory::Bytes() {
    return std::min({ProcValue("/proc/meminfo", "MemAvailable:"),
                     UnderLimit(RLIMIT_AS, ProcValue("/proc/self/status", "VmSize:")),
                     UnderLimit(RLIMIT_DATA, ProcValue("/proc/self/status", "VmData:")),
                     UnderGroupLimits()});
}
