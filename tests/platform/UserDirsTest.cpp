#include "platform/Documents.h"

#include "tests/settings/TempHome.h"
#include "tests/support/SpecialFile.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// user-dirs.dirs as a FIFO held both programs at their start for good, before anything was
// said; as anything but a regular file it is as if it were missing.
TEST(UserDirsTest, AUserDirsFileThatIsNoFileIsAsIfMissing) {
    {
        TTempHome probe;
        if (!MakeSpecialFile(TSpecialFile::Fifo, probe.Path() + QStringLiteral("/probe"))) {
            GTEST_SKIP() << "no user-dirs.dirs on a system without FIFOs";
        }
    }
    for (const TSpecialFile kind : allSpecialFiles) {
        TTempHome home;
        const QString path = home.Path() + QStringLiteral("/.config/user-dirs.dirs");
        ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/.config")));
        ASSERT_TRUE(MakeSpecialFile(kind, path)) << SpecialFileName(kind);
        EXPECT_EQ(TDocuments::Path(), home.Path() + QStringLiteral("/Documents"))
            << SpecialFileName(kind);
    }
}

} // namespace
