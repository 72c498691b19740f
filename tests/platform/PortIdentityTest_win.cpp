#include "platform/PortIdentity.h"

#include <gtest/gtest.h>
#include <vector>

// A COM name is one port in any case, with the device folder before it or not.
namespace {

TEST(PortIdentityTest, AComNameIsOnePortInAnyCaseAndFolder) {
    struct TCase {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<TCase> cases{
        {"COM5", "com5", true},   {"COM5", "\\\\.\\COM5", true},   {"\\\\.\\com5", "COM5", true},
        {"COM5", "COM50", false}, {"COM5", "\\\\.\\COM50", false}, {"COM1", "LPT1", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TPortIdentity::Key(QString::fromLatin1(c.a)) ==
                      TPortIdentity::Key(QString::fromLatin1(c.b)),
                  c.same)
            << c.a << " / " << c.b;
    }
}

} // namespace
