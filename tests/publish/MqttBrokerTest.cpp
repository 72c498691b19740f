#include "publish/MqttPasswordFile.h"
#include "publish/MqttPayload.h"
#include "tests/publish/PublishRig.h"
#include "tests/support/BuiltProgram.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString availabilityTopic = QStringLiteral("varnel/child/availability");

class MqttBrokerTest : public testing::Test {
protected:
    TVirtualComponentFactory factory;
};

// The child publishes under varnel/child until it is killed or told to stop.
struct TChild {
    QProcess process;
    QByteArray output;
    explicit TChild(const TMosquittoBroker& broker) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { output += process.readAllStandardOutput(); });
        StartBuilt(process, QStringLiteral(VARNEL_PUBLISHER_CHILD),
                   {QString::number(broker.Port()), QStringLiteral("varnel/child")});
    }
    ~TChild() {
        process.kill();
        process.waitForFinished(5000);
    }
};

TEST_F(MqttBrokerTest, AKilledPublisherShowsOfflineThroughItsWill) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {availabilityTopic});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    TChild child(broker);
    ASSERT_TRUE(WaitFor([&] {
        return subscriber.Payloads(availabilityTopic) == std::vector<QByteArray>{"online"};
    }));
    child.process.kill();
    ASSERT_TRUE(WaitFor([&] {
        return subscriber.Payloads(availabilityTopic) ==
               std::vector<QByteArray>{"online", "offline"};
    })) << broker.Log().toStdString();
    // And it stays: the will is retained for whoever comes later.
    TMqttSubscriber late(broker, {availabilityTopic});
    ASSERT_TRUE(late.WaitSubscribed());
    ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }));
    EXPECT_TRUE(late.Messages()[0].retained);
    EXPECT_EQ(late.Messages()[0].payload, "offline");
}

TEST_F(MqttBrokerTest, AStoppedPublisherSaysOfflineItselfAndLeavesCleanly) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {availabilityTopic, QStringLiteral("varnel/child/state")});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    TChild child(broker);
    ASSERT_TRUE(WaitFor([&] { return child.output.contains("reachable"); }));
    ASSERT_TRUE(WaitFor(
        [&] { return subscriber.Payloads(QStringLiteral("varnel/child/state")).size() >= 3; }));
    child.process.write("stop\n");
    ASSERT_TRUE(WaitFor([&] { return child.process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    ASSERT_TRUE(WaitFor([&] {
        return subscriber.Payloads(availabilityTopic) ==
               std::vector<QByteArray>{"online", "offline"};
    }));
    // A DISCONNECT, not a dropped socket: the "offline" was the publisher's own.
    const QString id = QString::fromLatin1(
        TMqttPayload::ClientId(QStringLiteral("varnel/child"), QSysInfo::machineHostName()));
    ASSERT_TRUE(WaitFor([&] {
        return broker.Log().contains(QStringLiteral("Client %1 disconnected.").arg(id));
    })) << broker.Log().toStdString();
    EXPECT_FALSE(broker.Log().contains(QStringLiteral("Client %1 closed its connection").arg(id)));
}

TEST_F(MqttBrokerTest, UserAndPasswordFromAnOwnerOnlyFileAreTakenAndAWrongPasswordIsRefused) {
    TMosquittoBroker::TOptions options;
    options.user = QStringLiteral("bench");
    options.password = QStringLiteral("c0rrect-horse");
    TMosquittoBroker broker(options);
    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {QStringLiteral("varnel/bench1/state")});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    for (const QByteArray& password : {QByteArray("wrong-horse"), QByteArray("c0rrect-horse")}) {
        const QString passwordFile = broker.Folder() + QStringLiteral("/bench-password");
        ASSERT_TRUE(TMqttPasswordFile::Write(passwordFile, password));
        TMqttSettings settings = SettingsFor(broker);
        settings.user = QStringLiteral("bench");
        settings.passwordFile = passwordFile;
        TMqttPublisher publisher(settings, factory);
        publisher.Start();
        if (password == "wrong-horse") {
            ASSERT_TRUE(
                WaitFor([&] { return publisher.Failure() == TMqttFailure::BadCredentials; }));
            EXPECT_FALSE(publisher.IsReachable());
            EXPECT_FALSE(publisher.FailureText().contains(QString::fromLatin1(password)));
            EXPECT_TRUE(publisher.FailureText().contains(QStringLiteral("отверг")));
            continue;
        }
        ASSERT_TRUE(WaitReachable(publisher, factory)) << publisher.FailureText().toStdString();
        publisher.Publish(NumberedSample(7));
        ASSERT_TRUE(WaitFor(
            [&] { return !subscriber.Payloads(QStringLiteral("varnel/bench1/state")).empty(); }));
        EXPECT_EQ(NumberOf(subscriber.Payloads(QStringLiteral("varnel/bench1/state"))[0]), 7);
    }
}

// A CA, and a broker's certificate for the name "localhost" only, made by openssl here.
class TTestCertificates {
public:
    explicit TTestCertificates(const QString& folder) : path(folder) {
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Varnel test CA"});
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "other-ca.key", "-out", "other-ca.crt", "-days", "2", "-subj",
             "/CN=Other CA"});
        Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "broker.key", "-out", "broker.csr", "-subj", "/CN=localhost"});
        QFile extensions(path + QStringLiteral("/broker.ext"));
        extensions.open(QIODevice::WriteOnly);
        extensions.write("subjectAltName=DNS:localhost\n");
        extensions.close();
        Run({"x509", "-req", "-in", "broker.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "broker.crt", "-days", "2", "-extfile", "broker.ext"});
    }
    QString File(const char* name) const { return path + QChar('/') + QLatin1String(name); }

private:
    void Run(std::initializer_list<const char*> arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(path);
        QStringList list;
        for (const char* argument : arguments) {
            list << QString::fromLatin1(argument);
        }
        openssl.start(QStringLiteral("openssl"), list);
        openssl.waitForFinished(30000);
        EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }
    QString path;
};

TEST_F(MqttBrokerTest, TlsWithTheRightCaAndNameConnectsAndAnyOtherIsRefused) {
    QTemporaryDir folder;
    const TTestCertificates certificates(folder.path());
    TMosquittoBroker::TOptions options;
    options.caFile = certificates.File("ca.crt");
    options.certFile = certificates.File("broker.crt");
    options.keyFile = certificates.File("broker.key");
    TMosquittoBroker broker(options);
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    TMqttSubscriber subscriber(broker, {QStringLiteral("varnel/bench1/state")});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    struct TCase {
        const char* host;
        const char* caFile;
        bool connects;
    };
    const TCase cases[] = {
        {"127.0.0.1", "ca.crt", false}, // the certificate does not name the address
        {"localhost", "other-ca.crt", false},
        {"localhost", "ca.crt", true},
    };
    for (const TCase& c : cases) {
        TMqttSettings settings = SettingsFor(broker);
        settings.host = QString::fromLatin1(c.host);
        settings.caFile = certificates.File(c.caFile);
        TMqttPublisher publisher(settings, factory);
        publisher.Start();
        if (!c.connects) {
            ASSERT_TRUE(WaitFor([&] { return publisher.Failure() == TMqttFailure::TlsFailed; }))
                << c.host << " " << c.caFile << " " << publisher.FailureText().toStdString();
            EXPECT_FALSE(publisher.IsReachable());
            continue;
        }
        ASSERT_TRUE(WaitReachable(publisher, factory)) << publisher.FailureText().toStdString();
        publisher.Publish(NumberedSample(11));
        ASSERT_TRUE(WaitFor(
            [&] { return !subscriber.Payloads(QStringLiteral("varnel/bench1/state")).empty(); }));
        EXPECT_EQ(NumberOf(subscriber.Payloads(QStringLiteral("varnel/bench1/state"))[0]), 11);
    }
}

// The handshake names the host of the settings (SNI), not the address the publisher connected
// to: openssl's own server says what name it was sent.
TEST_F(MqttBrokerTest, TheTlsHandshakeNamesTheHostNotTheAddress) {
    QTemporaryDir folder;
    const TTestCertificates certificates(folder.path());
    const int port = TMosquittoBroker::FreePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"),
                  certificates.File("broker.crt"), QStringLiteral("-key"),
                  certificates.File("broker.key"), QStringLiteral("-cert2"),
                  certificates.File("broker.crt"), QStringLiteral("-key2"),
                  certificates.File("broker.key"), QStringLiteral("-servername"),
                  QStringLiteral("localhost"), QStringLiteral("-naccept"), QStringLiteral("1")});
    QByteArray said;
    QObject::connect(&server, &QProcess::readyRead, &server, [&] { said += server.readAll(); });
    ASSERT_TRUE(WaitFor([&] { return said.contains("ACCEPT"); })) << said.constData();
    TMqttSettings settings;
    settings.host = QStringLiteral("localhost");
    settings.port = port;
    settings.topic = QStringLiteral("varnel/bench1");
    settings.caFile = certificates.File("ca.crt");
    TMqttPublisher publisher(settings, factory);
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return said.contains("Hostname in TLS extension"); }))
        << said.constData();
    EXPECT_TRUE(said.contains("Hostname in TLS extension: \"localhost\"")) << said.constData();
    server.kill();
    server.waitForFinished(5000);
}

// Neither the name, nor the connection, nor the TLS handshake is waited for: a peer that takes
// the connection and never says a word leaves the event loop running.
TEST_F(MqttBrokerTest, APeerThatNeverAnswersHoldsNothingUp) {
    QTemporaryDir folder;
    const TTestCertificates certificates(folder.path());
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    for (const bool tls : {false, true}) {
        TMqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = silent.serverPort();
        settings.topic = QStringLiteral("varnel/bench1");
        settings.caFile = tls ? certificates.File("ca.crt") : QString();
        TMqttPublisher publisher(settings, factory);
        publisher.Start();
        publisher.Publish(NumberedSample(1));
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start(50);
        ASSERT_TRUE(WaitFor([&] { return ticks >= 10 && silent.hasPendingConnections(); }, 20000))
            << tls;
        EXPECT_FALSE(publisher.IsReachable());
        EXPECT_EQ(publisher.BufferedCount(), 1);
        delete silent.nextPendingConnection();
    }
}

// A peer that takes the connection and never answers the CONNECT is given up after the
// keepalive, and tried again on the back-off. Ten seconds of the wall clock: only with
// VARNEL_MQTT_LONG set (the long label).
TEST_F(MqttBrokerTest, APeerThatNeverAnswersIsGivenUpAfterTheKeepalive) {
    if (!qEnvironmentVariableIsSet("VARNEL_MQTT_LONG")) {
        GTEST_SKIP() << "long: set VARNEL_MQTT_LONG";
    }
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TMqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = silent.serverPort();
    settings.topic = QStringLiteral("varnel/bench1");
    TMqttPublisher publisher(settings, factory);
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.Failure() == TMqttFailure::Unreachable; },
                        4 * TMqttPublisher::keepAliveSeconds * 1000));
    EXPECT_FALSE(publisher.IsReachable());
    bool retryArmed = false;
    for (int i = 0; i < factory.TimerCount(); ++i) {
        retryArmed = retryArmed || (factory.Timer(i) != nullptr && factory.Timer(i)->Enabled());
    }
    EXPECT_TRUE(retryArmed);
}

} // namespace
