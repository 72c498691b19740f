#include "publish/MqttPasswordFile.h"
#include "tests/publish/PublishRig.h"
#include "tests/support/NonRegularFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

// The clause each kind is told with: the message says what the file is, not only that it did
// not read.
const char* Said(TNonRegularFile kind) {
    return NonRegularFileClause(kind, "больше");
}

class MqttNonRegularFileTest : public testing::TestWithParam<TNonRegularFile> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("named"));
        if (!MakeNonRegularFile(GetParam(), path)) {
            GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
        }
    }

    // Starts a publisher on `settings` and waits for its refusal, publishing all the while.
    void ExpectRefused(const TMqttSettings& settings, TMqttFailure failure) {
        TVirtualComponentFactory factory;
        TMqttPublisher publisher(settings, factory);
        publisher.Start();
        publisher.Publish(NumberedSample(1));
        ASSERT_TRUE(WaitFor([&] { return publisher.Failure() == failure; }));
        const QString text = publisher.FailureText();
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(Said(GetParam())))) << text.toStdString();
        publisher.Stop();
    }

    TMqttSettings Settings() const {
        TMqttSettings settings;
        settings.enabled = true;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = TMosquittoBroker::FreePort();
        settings.topic = QStringLiteral("varnel/bench1");
        return settings;
    }

    QTemporaryDir folder;
    QString path;
};

// A FIFO named as the password file held both programs at their start for good (a plain open
// of a FIFO waits for a writer): each such file is refused at once with what it is, and nothing
// is written to it.
TEST_P(MqttNonRegularFileTest, APasswordFileThatIsNoFileIsRefusedAndLeftAsItWas) {
    const QString before = Fingerprint(path);
    const QString target = Fingerprint(path + QStringLiteral(".target"));
    EXPECT_EQ(TMqttPasswordFile::Read(path).problem, TMqttPasswordFile::TProblem::Unreadable);
    if (GetParam() != TNonRegularFile::Huge) {
        EXPECT_FALSE(TMqttPasswordFile::Write(path, "s3cret"));
        EXPECT_EQ(Fingerprint(path), before);
        EXPECT_EQ(Fingerprint(path + QStringLiteral(".target")), target);
    }
    TMqttSettings settings = Settings();
    settings.user = QStringLiteral("bench");
    settings.passwordFile = path;
    ExpectRefused(settings, TMqttFailure::PasswordFileUnreadable);
}

TEST_P(MqttNonRegularFileTest, ACaFileThatIsNoFileIsRefusedWithWhatItIs) {
    TMqttSettings settings = Settings();
    settings.caFile = path;
    ExpectRefused(settings, TMqttFailure::CaFileMissing);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MqttNonRegularFileTest, testing::ValuesIn(allNonRegularFiles),
                         [](const testing::TestParamInfo<TNonRegularFile>& info) {
                             return std::string(NonRegularFileName(info.param));
                         });

} // namespace
