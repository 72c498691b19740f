#include "platform/NamedFile.h"
#include "platform/OwnerOnlyFile.h"
#include "tests/support/EveryoneMayRead.h"

#include <QFile>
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

TEST(OwnerOnlyFileWinTest, TheMendingCommandIsIcaclsOnTheFile) {
    EXPECT_EQ(TOwnerOnlyFile::MendCommand(QStringLiteral("C:/Users/anna/Documents/mqtt.txt")),
              QStringLiteral("icacls \"C:\\Users\\anna\\Documents\\mqtt.txt\" /inheritance:r "
                             "/grant:r \"%USERNAME%:F\""));
}

} // namespace
