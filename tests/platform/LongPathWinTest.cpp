#include "platform/NamedFile.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <windows.h>

// A Documents folder moved deep (a long user name, OneDrive's folders, a project's tree) puts the
// settings, the password and the records past MAX_PATH, where a call given the plain name fails
// unless the program and the system both allow long paths. The platform's own calls name them in
// the long form, as Qt's do. Wine has no such bound, so what fails only on Windows is the plain
// form itself; here each call is proven to reach the file through the long one.
namespace {

class LongPathWinTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.path();
        while (folder.size() <= MAX_PATH + 40) {
            folder += QStringLiteral("/Папка с длинным именем для проверки путей");
        }
        ASSERT_TRUE(QDir().mkpath(folder)) << folder.size();
    }

    QTemporaryDir root;
    QString folder;
};

TEST_F(LongPathWinTest, TheSettingsAPasswordAndARecordAreReachedPastMaxPath) {
    const QString settings = folder + QStringLiteral("/Settings.txt");
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Main]\r\nPort=COM3\r\n");
    }
    const TNamedFile::TContent content = TNamedFile::Read(settings, TNamedFile::settingsLimit);
    EXPECT_EQ(content.kind, TNamedFile::TKind::Regular);
    EXPECT_EQ(content.bytes, QByteArray("[Main]\r\nPort=COM3\r\n"));
    EXPECT_EQ(TNamedFile::FolderKind(folder), TNamedFile::TKind::Directory);
    EXPECT_EQ(TNamedFile::Kind(folder + QStringLiteral("/none")), TNamedFile::TKind::Missing);

    const QString password = folder + QStringLiteral("/mqtt-password");
    ASSERT_TRUE(TOwnerOnlyFile::Write(password, "secret\n"));
    EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(password));
    EXPECT_EQ(TNamedFile::Read(password, TNamedFile::passwordLimit).bytes, QByteArray("secret\n"));

    const QString record = folder + QStringLiteral("/2024-05-01_12-00-00.csv");
    bool nameTaken = false;
    int error = 0;
    auto file = TRecordFile::CreateNew(record, nameTaken, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_TRUE(file->Append("Время;U\r\n").IsNone());
    EXPECT_EQ(file->Sync(), QString());
    file.reset();
    QFile written;
    ASSERT_EQ(TNamedFile::Open(written, record), TNamedFile::TKind::Regular);
    EXPECT_EQ(written.readAll(), QByteArray("Время;U\r\n"));
    EXPECT_EQ(TRecordFile::CreateNew(record, nameTaken, error), nullptr);
    EXPECT_TRUE(nameTaken);
}

} // namespace
