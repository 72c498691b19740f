#include "publish/MqttPasswordFile.h"
#include "tests/publish/PublishRig.h"
#include "tests/support/EveryoneMayRead.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings that cannot work: each ends in its own failure and a message that says it, never with
// the password; the publisher takes readings all the same and nothing waits.
TEST(MqttFailureTest, EachBadInputEndsInItsOwnClearMessage) {
    QTemporaryDir folder;
    const QByteArray password = "pa55-w0rd";
    const QString exposed = folder.filePath(QStringLiteral("exposed"));
    ASSERT_TRUE(TMqttPasswordFile::Write(exposed, password));
    ASSERT_TRUE(GrantEveryoneRead(exposed));
    const QString notCertificate = folder.filePath(QStringLiteral("not-a-certificate.crt"));
    QFile notCertificateFile(notCertificate);
    ASSERT_TRUE(notCertificateFile.open(QIODevice::WriteOnly));
    notCertificateFile.write("not a certificate\n");
    notCertificateFile.close();
    const QString kept = folder.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(TMqttPasswordFile::Write(kept, password));

    struct TCase {
        const char* name;
        std::function<void(TMqttSettings&)> change;
        TMqttFailure failure;
        const char* said; // a word the message holds
    };
    const TCase cases[] = {
        {"no host", [](TMqttSettings& s) { s.host = QStringLiteral("  "); }, TMqttFailure::NoHost,
         "адрес"},
        {"port 0", [](TMqttSettings& s) { s.port = 0; }, TMqttFailure::BadPort, "65535"},
        {"port 65536", [](TMqttSettings& s) { s.port = 65536; }, TMqttFailure::BadPort, "65536"},
        {"port not a number", [](TMqttSettings& s) { s.port = -1; }, TMqttFailure::BadPort,
         "65535"},
        {"wildcard topic", [](TMqttSettings& s) { s.topic = QStringLiteral("varnel/+"); },
         TMqttFailure::BadTopic, "varnel/+"},
        {"password file everyone may read",
         [&](TMqttSettings& s) {
             s.user = QStringLiteral("bench");
             s.passwordFile = exposed;
         },
         TMqttFailure::PasswordFileExposed, mendCommand},
        {"missing password file",
         [&](TMqttSettings& s) {
             s.user = QStringLiteral("bench");
             s.passwordFile = folder.filePath(QStringLiteral("none"));
         },
         TMqttFailure::PasswordFileUnreadable, "none"},
        {"missing CA file",
         [&](TMqttSettings& s) {
             s.passwordFile = kept;
             s.caFile = folder.filePath(QStringLiteral("ca.crt"));
         },
         TMqttFailure::CaFileMissing, "ca.crt"},
        {"CA file that holds no certificate", [&](TMqttSettings& s) { s.caFile = notCertificate; },
         TMqttFailure::CaFileMissing, "not-a-certificate.crt"},
        {"host that does not resolve",
         [&](TMqttSettings& s) {
             s.host = QStringLiteral("no-such-broker.invalid");
             s.passwordFile = kept;
         },
         TMqttFailure::HostNotFound, "no-such-broker.invalid"},
        {"nothing listens",
         [&](TMqttSettings& s) {
             s.passwordFile = kept;
             s.user = QStringLiteral("bench");
         },
         TMqttFailure::Unreachable, "недоступен"},
    };
    for (const TCase& c : cases) {
        TVirtualComponentFactory factory;
        TMqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = TMosquittoBroker::FreePort();
        settings.topic = QStringLiteral("varnel/bench1");
        c.change(settings);
        TMqttPublisher publisher(settings, factory);
        int changes = 0;
        publisher.OnStatusChanged = [&] { ++changes; };
        publisher.Start();
        for (int i = 0; i < 5; ++i) {
            publisher.Publish(NumberedSample(i));
        }
        ASSERT_TRUE(WaitFor([&] { return publisher.Failure() == c.failure; })) << c.name;
        const QString text = publisher.FailureText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said)))
            << c.name << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromLatin1(password))) << c.name;
        EXPECT_FALSE(publisher.IsReachable()) << c.name;
        EXPECT_GT(changes, 0) << c.name;
        publisher.Stop();
    }
}

} // namespace
