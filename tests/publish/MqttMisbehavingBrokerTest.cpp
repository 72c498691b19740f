#include "tests/publish/PublishRig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A broker of the test's own that answers every CONNECT with a CONNACK that accepts it, in the
// client's own protocol, and then closes the connection at once; with `keep` set it holds the
// connection instead, as a broker that behaves.
class TDroppingBroker {
public:
    TDroppingBroker() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                kept.emplace_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Answer(*socket); });
            }
        });
    }

    int Port() const { return server.serverPort(); }
    int Connections() const { return connections; }
    // The protocol levels of the CONNECTs so far.
    const std::vector<int>& Levels() const { return levels; }
    bool keep = false;
    // A broker of MQTT 3.1.1 only: a CONNECT of MQTT 5 is refused as 3.1.1 refuses an unknown
    // protocol level, and one of 3.1.1 is taken and kept.
    bool only311 = false;
    // What such a broker answers a CONNECT of MQTT 5 with: 3.1.1's CONNACK "unacceptable
    // protocol version", as Mosquitto before 1.6 does.
    QByteArray refusal = QByteArray("\x20\x02\x00\x01", 4);
    // MQTT 5's DISCONNECT with "session taken over" (0x8E), as Mosquitto from 2.0.15 sends it
    // when another client connects with the same id, and then the close. It comes once the
    // client has sent its first PUBLISH and waits for the acknowledgement, as another program's
    // connect comes while a client rests: sent with the CONNACK, it would cross that PUBLISH, the
    // closed socket would answer it with a reset, and a reset discards what the client has not yet
    // read (Windows does so, and wine 10 as Windows), the DISCONNECT with it.
    bool takeOver = false;

private:
    void Answer(QTcpSocket& socket) {
        const QByteArray said = socket.readAll();
        if (takeOver && !levels.empty() && levels.back() == 5 && !said.isEmpty() &&
            (static_cast<unsigned char>(said[0]) >> 4) == 3) {
            socket.write(QByteArray("\xe0\x02\x8e\x00", 4));
            socket.flush();
            socket.disconnectFromHost();
            return;
        }
        const qsizetype name = said.indexOf("MQTT");
        if (said.isEmpty() || static_cast<unsigned char>(said[0]) != 0x10 || name < 0 ||
            name + 4 >= said.size()) {
            return; // anything after the CONNECT is left unanswered
        }
        levels.push_back(said[name + 4]);
        // Protocol level 5: the CONNACK carries an empty property list.
        const bool v5 = said[name + 4] == 5;
        if (only311 && v5) {
            socket.write(refusal);
            socket.disconnectFromHost();
            return;
        }
        socket.write(v5 ? QByteArray("\x20\x03\x00\x00\x00", 5)
                        : QByteArray("\x20\x02\x00\x00", 4));
        socket.flush();
        if (!keep && !only311 && !takeOver) {
            socket.disconnectFromHost();
        }
    }

    QTcpServer server;
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    std::vector<int> levels;
    int connections = 0;
};

TMqttSettings DroppingSettings(int port) {
    TMqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.topic = QStringLiteral("varnel/bench1");
    settings.discovery = true;
    return settings;
}

// The publisher's retry timer once it is waiting for its next try, null before.
TVirtualTimer* WaitingRetry(TVirtualComponentFactory& factory, const TMqttPublisher& publisher) {
    if (publisher.IsReachable()) {
        return nullptr;
    }
    for (int i = 0; i < factory.TimerCount(); ++i) {
        TVirtualTimer* timer = factory.Timer(i);
        if (timer != nullptr && timer->Enabled() && timer->Interval() <= TMqttBackOff::longestMs) {
            return timer;
        }
    }
    return nullptr;
}

// Each failure the publisher tells, once per change.
void KeepTold(TMqttPublisher& publisher, std::vector<TMqttFailure>& told) {
    publisher.OnStatusChanged = [&publisher, &told] {
        if (told.empty() || told.back() != publisher.Failure()) {
            told.push_back(publisher.Failure());
        }
    };
}

// The waits before `attempts` tries, each taken once the broker has seen the try before it and
// the publisher waits again; `meanwhile` runs during each wait.
std::vector<int> RetryWaits(TVirtualComponentFactory& factory, const TDroppingBroker& broker,
                            const TMqttPublisher& publisher, int attempts,
                            const std::function<void(int attempt)>& meanwhile = {}) {
    std::vector<int> intervals;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int before = broker.Connections();
        TVirtualTimer* retry = nullptr;
        const bool waiting = WaitFor([&] {
            retry = WaitingRetry(factory, publisher);
            return broker.Connections() > before && retry != nullptr;
        });
        EXPECT_TRUE(waiting) << attempt;
        if (!waiting) {
            break;
        }
        intervals.push_back(retry->Interval());
        if (meanwhile) {
            meanwhile(attempt);
        }
        factory.Clock().Advance(retry->Interval());
    }
    return intervals;
}

// Against a broker that takes every connection and drops it after its CONNACK, the back-off
// grows as if it were not there; the queue holds the readings and one message per retained
// topic however often the broker came and went; the user is told twice (away, then that it
// drops every connection), never again at each turn; and once a connection lasts a minute the
// broker is back and the back-off starts again from a second.
TEST(MqttMisbehavingBrokerTest,
     ABrokerThatDropsEveryConnectionIsTriedEverMoreRarelyAndHoldsNothingUp) {
    TVirtualComponentFactory factory;
    TDroppingBroker broker;
    TMqttPublisher publisher(DroppingSettings(broker.Port()), factory);
    std::vector<TMqttFailure> told;
    KeepTold(publisher, told);
    publisher.Start();
    publisher.SetOnline(true);
    int reading = 0;
    const std::vector<int> intervals = RetryWaits(factory, broker, publisher, 9, [&](int attempt) {
        for (int i = 0; i < 3; ++i) {
            publisher.Publish(NumberedSample(reading++));
            publisher.SetOnline(i % 2 == 0);
        }
        // The five discovery configs and the availability, once each, beside the readings.
        EXPECT_LE(publisher.QueuedCount(), publisher.BufferedCount() + 6) << attempt;
    });
    EXPECT_EQ(intervals,
              (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
    EXPECT_EQ(told, (std::vector<TMqttFailure>{TMqttFailure::None, TMqttFailure::Unreachable,
                                               TMqttFailure::ClosesAtOnce}));
    EXPECT_TRUE(publisher.FailureText().contains(QStringLiteral("вскоре закрывает")))
        << publisher.FailureText().toStdString();

    broker.keep = true;
    ASSERT_TRUE(WaitFor([&] { return publisher.IsReachable(); }));
    EXPECT_EQ(publisher.Failure(), TMqttFailure::ClosesAtOnce) << "back before it lasted";
    factory.Clock().Advance(TMqttPublisher::steadyConnectionMs);
    EXPECT_EQ(publisher.Failure(), TMqttFailure::None);
    EXPECT_EQ(told.back(), TMqttFailure::None);
    publisher.Stop();
}

// A broker that says, at each connection, that another client took the session: told once, as
// such, never as a broker away, and tried ever more rarely.
TEST(MqttMisbehavingBrokerTest, ASessionTakenOverIsToldOnceAsSuch) {
    TVirtualComponentFactory factory;
    TDroppingBroker broker;
    broker.takeOver = true;
    TMqttPublisher publisher(DroppingSettings(broker.Port()), factory);
    std::vector<TMqttFailure> told;
    KeepTold(publisher, told);
    publisher.Start();
    EXPECT_EQ(RetryWaits(factory, broker, publisher, 6),
              (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000}));
    EXPECT_EQ(told,
              (std::vector<TMqttFailure>{TMqttFailure::None, TMqttFailure::SessionTakenOver}));
    EXPECT_TRUE(publisher.FailureText().contains(QStringLiteral("другой программе")))
        << publisher.FailureText().toStdString();
    publisher.Stop();
}

// A broker that speaks only MQTT 3.1.1 refuses the CONNECT of MQTT 5, in each of the answers such
// a broker may give, each with what libmosquitto makes of it (the refusal reported, or the
// connection dropped as malformed, as 2.0.21 does with 3.1.1's own refusal): the publisher asks
// again at once in 3.1.1, is taken, and nobody is told of a failure.
struct TRefusal {
    const char* name;
    QByteArray connack;
};

void PrintTo(const TRefusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class MqttRefusalOfMqtt5Test : public testing::TestWithParam<TRefusal> {};

TEST_P(MqttRefusalOfMqtt5Test, IsAskedAgainInMqtt311AtOnceAndToldToNobody) {
    TVirtualComponentFactory factory;
    TDroppingBroker broker;
    broker.only311 = true;
    broker.refusal = GetParam().connack;
    TMqttPublisher publisher(DroppingSettings(broker.Port()), factory);
    int changes = 0;
    publisher.OnStatusChanged = [&] { changes += publisher.Failure() != TMqttFailure::None; };
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.IsReachable(); })) << broker.Connections();
    EXPECT_EQ(broker.Levels(), (std::vector<int>{5, 4}));
    EXPECT_EQ(publisher.Failure(), TMqttFailure::None);
    EXPECT_EQ(changes, 0);
    publisher.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MqttRefusalOfMqtt5Test,
    testing::Values(
        // 3.1.1's CONNACK "unacceptable protocol version", as Mosquitto before 1.6 answers.
        TRefusal{"Mqtt311Connack", QByteArray("\x20\x02\x00\x01", 4)},
        // MQTT 5's own CONNACK "unsupported protocol version", property list and all.
        TRefusal{"Mqtt5Connack", QByteArray("\x20\x03\x00\x84\x00", 5)},
        // A CONNACK cut short after its flags.
        TRefusal{"ShortConnack", QByteArray("\x20\x01\x00", 3)},
        // A CONNACK of 3.1.1 whose property length, read as MQTT 5's, runs past its end.
        TRefusal{"PropertiesPastTheEnd", QByteArray("\x20\x03\x00\x01\x05", 5)}),
    [](const testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.name); });

// Two publishers with one identity (the same topic on the same machine) against Debian's
// Mosquitto: each is told once that the other program with the same topic took its session
// (from Mosquitto 2.0.15 on, as the broker's DISCONNECT says; before, as connections the broker
// takes and soon closes, which names the same cause), and neither reads that the broker is away
// or back at each of the turns that follow.
TEST(MqttMisbehavingBrokerTest, TwoPublishersWithOneIdentityEachSayOnceThatTheirSessionWasTaken) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    struct TSide {
        TVirtualComponentFactory factory;
        std::unique_ptr<TMqttPublisher> publisher;
        std::vector<TMqttFailure> told;
    };
    TSide sides[2];
    for (TSide& side : sides) {
        side.publisher = std::make_unique<TMqttPublisher>(SettingsFor(broker), side.factory);
        side.publisher->OnStatusChanged = [&side] {
            if (side.told.empty() || side.told.back() != side.publisher->Failure()) {
                side.told.push_back(side.publisher->Failure());
            }
        };
    }
    sides[0].publisher->Start();
    ASSERT_TRUE(WaitReachable(*sides[0].publisher, sides[0].factory));
    sides[1].publisher->Start();
    ASSERT_TRUE(WaitFor([&] { return sides[0].publisher->Failure() != TMqttFailure::None; }))
        << broker.Log().toStdString();
    // Four minutes of both clocks, a quarter second at a time and a reading each second, as the
    // poll hands them (a reading is also when a resting connection finds out it was closed):
    // each takes the session back at its next try, ever more rarely.
    for (int step = 0; step < 4 * 60 * 4; ++step) {
        for (TSide& side : sides) {
            side.factory.Clock().Advance(250);
            if (step % 4 == 0) {
                side.publisher->Publish(NumberedSample(step / 4));
            }
        }
        WaitFor([] { return false; }, 5);
    }
    // They did take it from each other, over and over.
    EXPECT_GE(broker.Log().count(QStringLiteral("closing old connection")), 4);
    for (const TSide& side : sides) {
        const auto index = &side - sides;
        for (const TMqttFailure failure : side.told) {
            EXPECT_EQ(std::count(side.told.begin(), side.told.end(), failure), 1)
                << index << ": told " << static_cast<int>(failure) << " again";
        }
        EXPECT_TRUE(side.told.back() == TMqttFailure::SessionTakenOver ||
                    side.told.back() == TMqttFailure::ClosesAtOnce)
            << index << ": " << static_cast<int>(side.told.back());
        const QString text = side.publisher->FailureText();
        EXPECT_TRUE(text.contains(QStringLiteral("другая программа")) ||
                    text.contains(QStringLiteral("другой программе")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("«varnel/bench1»"))) << text.toStdString();
    }
    for (TSide& side : sides) {
        side.publisher->Stop();
    }
}

} // namespace
