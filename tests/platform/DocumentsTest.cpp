#include "platform/Documents.h"

#include "tests/settings/TempHome.h"
#include "tests/support/NonRegularFile.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(DocumentsTest, FollowsTheUserDirsFileOrFallsBackToDocuments) {
    struct TCase {
        QByteArray userDirs; // empty: no user-dirs.dirs
        QString expected;    // below the home folder
    };
    const TCase cases[] = {
        {QByteArray(), QStringLiteral("/Documents")},
        {QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"), QStringLiteral("/Dokumente")},
        {QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Документы/\"\n"), QStringLiteral("/Документы")},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        if (!c.userDirs.isEmpty()) {
            TTempHome::WriteFile(home.Path() + QStringLiteral("/.config/user-dirs.dirs"),
                                 c.userDirs);
        }
        EXPECT_EQ(TDocuments::Path(), home.Path() + c.expected);
        // The folder is only named, not made.
        EXPECT_FALSE(QDir(home.Path() + c.expected).exists());
    }
}

// user-dirs.dirs as a FIFO held both programs at their start for good, before anything was
// said; as anything but a regular file it is as if it were missing.
TEST(DocumentsTest, AUserDirsFileThatIsNoFileIsAsIfMissing) {
    for (const TNonRegularFile kind : allNonRegularFiles) {
        TTempHome home;
        const QString path = home.Path() + QStringLiteral("/.config/user-dirs.dirs");
        ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/.config")));
        if (!MakeNonRegularFile(kind, path)) {
            continue; // this system has no such thing
        }
        EXPECT_EQ(TDocuments::Path(), home.Path() + QStringLiteral("/Documents"))
            << NonRegularFileName(kind);
    }
}

} // namespace
