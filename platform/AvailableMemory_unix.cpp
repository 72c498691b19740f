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

// The room under the limit of the control group `group` and of each above it: `limit` and `used`
// name the files that hold them in each group's folder under `root` ("max" where none is set).
std::uint64_t UnderGroupLimits(const QString& root, QByteArray group, const QString& limit,
                               const QString& used) {
    std::uint64_t room = unknown;
    while (group.startsWith('/')) {
        const QString folder = root + QString::fromUtf8(group) + QChar('/');
        const std::uint64_t most = Number(folder + limit);
        const std::uint64_t taken = Number(folder + used);
        if (most != unknown && taken != unknown) {
            room = std::min(room, most > taken ? most - taken : 0);
        }
        if (group == "/") {
            break;
        }
        group.truncate(std::max<qsizetype>(group.lastIndexOf('/'), 1));
    }
    return room;
}

// The same for this process's groups: the unified hierarchy's, and the memory controller's of the
// older one where a system still mounts it.
std::uint64_t UnderGroupLimits() {
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly)) {
        return unknown;
    }
    std::uint64_t room = unknown;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3) {
            continue;
        }
        const QByteArray group = line.mid(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].isEmpty()) {
            room = std::min(room, UnderGroupLimits(QStringLiteral("/sys/fs/cgroup"), group,
                                                   QStringLiteral("memory.max"),
                                                   QStringLiteral("memory.current")));
        } else if (fields[1].split(',').contains("memory")) {
            room = std::min(room, UnderGroupLimits(QStringLiteral("/sys/fs/cgroup/memory"), group,
                                                   QStringLiteral("memory.limit_in_bytes"),
                                                   QStringLiteral("memory.usage_in_bytes")));
        }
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
