#include "platform/NamedFile.h"
#include "platform/OwnerOnlyFile.h"
#include "tests/support/AccessList.h"
#include "tests/support/EveryoneMayRead.h"
#include "tests/support/OwnerOnlyOracle.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The password file's access list on Windows, made and judged through the system's own calls:
// what the file gets lets nobody else read it, and a grant to Everyone added by another road
// is seen.
namespace {

TEST(OwnerOnlyFileWinTest, AFileWrittenSoIsTheOwnersAloneAndAWiderGrantIsSeen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mqtt-password"));
    ASSERT_TRUE(TOwnerOnlyFile::Write(path, QByteArrayLiteral("secret\n")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("secret\n"));
    file.close();
    EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(path));
    EXPECT_FALSE(TNamedFile::Read(path, TNamedFile::passwordLimit).othersMayRead);

    if (!GrantEveryoneRead(path)) {
        GTEST_SKIP() << "this file system keeps no access list for the test to widen";
    }
    EXPECT_TRUE(TOwnerOnlyFile::OthersMayRead(path));
    EXPECT_TRUE(TNamedFile::Read(path, TNamedFile::passwordLimit).othersMayRead);
    // Written again, the file is the owner's alone once more.
    ASSERT_TRUE(TOwnerOnlyFile::Write(path, QByteArrayLiteral("other\n")));
    EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(path));
}

// The file's list read back entry by entry, in a folder that hands Everyone a read grant down
// to its files: only the user, the system and the administrators are named, nothing is
// inherited, and the list stays so when the file is written again over itself.
TEST(OwnerOnlyFileWinTest, TheListReadBackNamesTheOwnerTheSystemAndTheAdministratorsAlone) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool shared = ShareFolderWithEveryone(folder);
    const QString path = folder + QStringLiteral("/mqtt-password");
    for (const QByteArray& bytes : {QByteArrayLiteral("secret\n"), QByteArrayLiteral("other\n")}) {
        ASSERT_TRUE(TOwnerOnlyFile::Write(path, bytes));
        QString read;
        EXPECT_TRUE(OnlyTheOwnerMayRead(path, read)) << read.toStdString();
        EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(path)) << read.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    // Nothing of the writing is left beside the file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("mqtt-password")});
    if (!shared) {
        GTEST_SKIP() << "this file system keeps no list that passes down from a folder";
    }
}

// A file that anyone else may read is refused by the check however the grant came: here from
// the folder it was made in (the first case names Everyone on the file itself).
TEST(OwnerOnlyFileWinTest, AnotherReaderIsSeenInheritedOrNot) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!ShareFolderWithEveryone(folder)) {
        GTEST_SKIP() << "this file system keeps no list that passes down from a folder";
    }
    const QString inherited = folder + QStringLiteral("/copied-password");
    QFile copy(inherited);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("secret\n");
    copy.close();
    const TAccessList list = ReadAccessList(inherited);
    bool everyone = false;
    for (const TAccessEntry& entry : list.entries) {
        everyone = everyone || (entry.allows && entry.sid == QStringLiteral("S-1-1-0"));
    }
    ASSERT_TRUE(everyone) << list.Describe().toStdString();
    EXPECT_TRUE(TOwnerOnlyFile::OthersMayRead(inherited)) << list.Describe().toStdString();
    EXPECT_TRUE(TNamedFile::Read(inherited, TNamedFile::passwordLimit).othersMayRead);
}

TEST(OwnerOnlyFileWinTest, TheMendingCommandIsIcaclsOnTheFile) {
    EXPECT_EQ(TOwnerOnlyFile::MendCommand(QStringLiteral("C:/Users/anna/Documents/mqtt.txt")),
              QStringLiteral("icacls \"C:\\Users\\anna\\Documents\\mqtt.txt\" /inheritance:r "
                             "/grant:r \"%USERNAME%:F\""));
}

} // namespace
