#include "publish/MqttPasswordFile.h"
#include "platform/OwnerOnlyFile.h"
#include "tests/support/EveryoneMayRead.h"
#include "tests/support/OwnerOnlyOracle.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// The password file on each system, judged by the system's own view of who may read it
// (tests/support/OwnerOnlyOracle): its mode on Linux, its access list on Windows.
namespace {

TEST(MqttPasswordFileTest, AFileWrittenIsTheOwnersAloneAndReadsBack) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mqtt-password"));
    ASSERT_TRUE(TMqttPasswordFile::Write(path, "s3cret pass"));
    QString read;
    EXPECT_TRUE(OnlyTheOwnerMayRead(path, read)) << read.toStdString();
    const TMqttPasswordFile::TResult result = TMqttPasswordFile::Read(path);
    EXPECT_EQ(result.problem, TMqttPasswordFile::TProblem::None);
    EXPECT_EQ(result.password, "s3cret pass");
}

TEST(MqttPasswordFileTest, AFileEveryoneMayReadIsRefusedAndNoFileIsUnreadable) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mqtt-password"));
    ASSERT_TRUE(TMqttPasswordFile::Write(path, "s3cret"));
    ASSERT_TRUE(GrantEveryoneRead(path));
    const TMqttPasswordFile::TResult exposed = TMqttPasswordFile::Read(path);
    EXPECT_EQ(exposed.problem, TMqttPasswordFile::TProblem::Exposed);
    EXPECT_TRUE(exposed.password.isEmpty());
    EXPECT_EQ(TMqttPasswordFile::Read(folder.filePath(QStringLiteral("missing"))).problem,
              TMqttPasswordFile::TProblem::Unreadable);
    EXPECT_EQ(TMqttPasswordFile::Read(folder.path()).problem,
              TMqttPasswordFile::TProblem::Unreadable);
}

TEST(MqttPasswordFileTest, ALineBreakOfEitherKindEndsThePassword) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mqtt-password"));
    for (const QByteArray& text :
         {QByteArray("pw\r\nsecond"), QByteArray("pw"), QByteArray("pw\n")}) {
        ASSERT_TRUE(TOwnerOnlyFile::Write(path, text));
        EXPECT_EQ(TMqttPasswordFile::Read(path).password, "pw") << text.constData();
    }
}

} // namespace
