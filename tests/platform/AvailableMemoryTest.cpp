#include "platform/AvailableMemory.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/resource.h>

// What the system says is free is bounded by what the process may still take: a record that
// fits the machine's memory but not the process's limit is refused, not read until it fails.
namespace {

// The field `key` of /proc/self/status, in bytes.
std::uint64_t StatusBytes(const QByteArray& key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').value(0).toULongLong() * 1024;
        }
    }
    return 0;
}

TEST(AvailableMemory, StaysWithinTheProcesssLimits) {
    if (!qEnvironmentVariableIsEmpty("VARNEL_EMULATOR")) {
        GTEST_SKIP() << "qemu-user applies no address space or data limit to the program it runs";
    }
    struct TCase {
        const char* what;
        int resource;
        QByteArray used;
    };
    constexpr std::uint64_t room = std::uint64_t{256} << 20;
    for (const TCase& c :
         {TCase{"address space", RLIMIT_AS, "VmSize:"}, TCase{"data", RLIMIT_DATA, "VmData:"}}) {
        SCOPED_TRACE(c.what);
        rlimit before{};
        ASSERT_EQ(::getrlimit(c.resource, &before), 0);
        const std::uint64_t used = StatusBytes(c.used);
        ASSERT_GT(used, 0u);
        if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < used + room) {
            continue; // already tighter than the test would make it
        }
        rlimit limit = before;
        limit.rlim_cur = used + room;
        ASSERT_EQ(::setrlimit(c.resource, &limit), 0);
        const std::uint64_t available = TAvailableMemory::Bytes();
        ::setrlimit(c.resource, &before);
        // The process's own use moves a little meanwhile; the machine's free memory is not it.
        EXPECT_LE(available, 2 * room);
    }
}

} // namespace
