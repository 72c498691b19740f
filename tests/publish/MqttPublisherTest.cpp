#include "publish/MqttPayload.h"
#include "tests/publish/PublishRig.h"
#include "tests/support/TraceCapture.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const QString stateTopic = QStringLiteral("varnel/bench1/state");
const QString availabilityTopic = QStringLiteral("varnel/bench1/availability");

// The reading numbers received, in order.
std::vector<int> NumbersReceived(TMqttSubscriber& subscriber) {
    std::vector<int> numbers;
    for (const QByteArray& payload : subscriber.Payloads(stateTopic)) {
        numbers.push_back(NumberOf(payload));
    }
    return numbers;
}

// `numbers` holds first..last each once in order, but for at most `allowedCopies` readings that
// come again right after an earlier copy (QoS 1 across a restart).
void ExpectInOrder(const std::vector<int>& numbers, int first, int last, int allowedCopies) {
    std::vector<int> firstCopies;
    int copies = 0;
    for (const int number : numbers) {
        if (!firstCopies.empty() && number <= firstCopies.back()) {
            ++copies;
            EXPECT_GE(number, firstCopies.back() - 1) << "a copy from further back";
            continue;
        }
        firstCopies.push_back(number);
    }
    std::vector<int> expected;
    for (int i = first; i <= last; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(firstCopies, expected);
    EXPECT_LE(copies, allowedCopies);
}

class MqttPublisherTest : public testing::Test {
protected:
    TVirtualComponentFactory factory;
};

TEST_F(MqttPublisherTest, EveryReadingArrivesOnceInOrderWithTheRecordsValues) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    TMqttSubscriber subscriber(broker, {QStringLiteral("varnel/bench1/#")});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    TMqttPublisher publisher(SettingsFor(broker), factory);
    publisher.SetOnline(true);
    publisher.Start();
    // Handed over before and after the connection is up, back to back.
    constexpr int count = 200;
    for (int i = 0; i < count / 2; ++i) {
        publisher.Publish(NumberedSample(i));
    }
    ASSERT_TRUE(WaitReachable(publisher, factory)) << publisher.FailureText().toStdString();
    for (int i = count / 2; i < count; ++i) {
        publisher.Publish(NumberedSample(i));
    }
    ASSERT_TRUE(WaitFor([&] { return subscriber.Payloads(stateTopic).size() >= count; }));
    WaitFor([] { return false; }, 300); // anything more would be a copy
    const std::vector<QByteArray> states = subscriber.Payloads(stateTopic);
    ASSERT_EQ(states.size(), std::size_t{count});
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(states[static_cast<std::size_t>(i)], TMqttPayload::State(NumberedSample(i)));
        EXPECT_EQ(NumberOf(states[static_cast<std::size_t>(i)]), i);
    }
    EXPECT_EQ(subscriber.Payloads(availabilityTopic), std::vector<QByteArray>{"online"});
    EXPECT_EQ(publisher.DroppedCount(), 0);
    EXPECT_EQ(publisher.BufferedCount(), 0);
}

// "localhost" of ::1 and 127.0.0.1, as Debian's own hosts file has it, with the broker on
// 127.0.0.1 only: the first address refuses, the next connects, and nobody is told of a failure.
TEST_F(MqttPublisherTest, ANameWhoseFirstAddressRefusesConnectsWithNothingTold) {
    const QList<QHostAddress> addresses =
        QHostInfo::fromName(QStringLiteral("localhost")).addresses();
    if (addresses.size() < 2 || addresses.front() == QHostAddress(QHostAddress::LocalHost)) {
        GTEST_SKIP() << "\"localhost\" has no address before 127.0.0.1 here (the hosts file)";
    }
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    TMqttSettings settings = SettingsFor(broker);
    settings.host = QStringLiteral("localhost");
    TMqttPublisher publisher(settings, factory);
    std::vector<TMqttFailure> told;
    publisher.OnStatusChanged = [&] { told.push_back(publisher.Failure()); };
    publisher.Start();
    ASSERT_TRUE(WaitReachable(publisher, factory)) << publisher.FailureText().toStdString();
    EXPECT_EQ(std::count(told.begin(), told.end(), TMqttFailure::None),
              static_cast<std::ptrdiff_t>(told.size()));
    publisher.Stop();
}

TEST_F(MqttPublisherTest,
       BeyondAnHoursReadingsTheOldestGoAndTheRestArriveInOrderOnceTheBrokerIsUp) {
    TTraceCapture trace;
    TMosquittoBroker broker;
    TMqttPublisher publisher(SettingsFor(broker), factory);
    int statusChanges = 0;
    publisher.OnStatusChanged = [&] { ++statusChanges; };
    publisher.Start();
    ASSERT_TRUE(WaitFor([&] { return publisher.Failure() == TMqttFailure::Unreachable; }));
    constexpr int extra = 25;
    for (int i = 0; i < TMqttPublisher::bufferLimit + extra; ++i) {
        publisher.Publish(NumberedSample(i));
    }
    EXPECT_EQ(publisher.DroppedCount(), extra);
    EXPECT_EQ(publisher.BufferedCount(), TMqttPublisher::bufferLimit);
    EXPECT_GT(statusChanges, 0);
    EXPECT_TRUE(trace.Lines(QStringLiteral("varnel.mqtt"))
                    .join(u'\n')
                    .contains(QStringLiteral("dropping the oldest")));

    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {QStringLiteral("varnel/bench1/#")});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    ASSERT_TRUE(WaitReachable(publisher, factory));
    ASSERT_TRUE(WaitFor(
        [&] {
            return subscriber.Payloads(stateTopic).size() >=
                   std::size_t{TMqttPublisher::bufferLimit};
        },
        120000));
    ExpectInOrder(NumbersReceived(subscriber), extra, TMqttPublisher::bufferLimit + extra - 1, 0);
    EXPECT_TRUE(
        trace.Lines(QStringLiteral("varnel.mqtt"))
            .join(u'\n')
            .contains(QStringLiteral("%1 readings dropped while the broker was away").arg(extra)));
}

// The broker stopped as a service manager stops it (with persistence on) and started again a few
// seconds later: every reading of the outage arrives after it, in order, and only a reading the
// broker had taken but not acknowledged may arrive twice. VARNEL_MQTT_OUTAGE_MS makes the outage
// longer (the labelled set runs it with 30 s).
TEST_F(MqttPublisherTest, ABrokerRestartedMidRunLosesNoReading) {
    const int outageMs = qEnvironmentVariableIsSet("VARNEL_MQTT_OUTAGE_MS")
                             ? qEnvironmentVariableIntValue("VARNEL_MQTT_OUTAGE_MS")
                             : 3000;
    TMosquittoBroker::TOptions persistent;
    persistent.persistence = true;
    TMosquittoBroker broker(persistent);
    ASSERT_TRUE(broker.Start());
    auto subscriber = std::make_unique<TMqttSubscriber>(
        broker, QStringList{QStringLiteral("varnel/bench1/#")}, QStringLiteral("restart-sub"));
    ASSERT_TRUE(subscriber->WaitSubscribed());
    TMqttPublisher publisher(SettingsFor(broker), factory);
    publisher.SetOnline(true);
    publisher.Start();
    ASSERT_TRUE(WaitReachable(publisher, factory));

    int next = 0;
    QTimer readings;
    QObject::connect(&readings, &QTimer::timeout, &readings,
                     [&] { publisher.Publish(NumberedSample(next++)); });
    readings.start(20);
    ASSERT_TRUE(WaitFor([&] { return NumbersReceived(*subscriber).size() >= 20; }));

    broker.Stop();
    const int firstOfOutage = next;
    ASSERT_TRUE(WaitFor([&] { return !publisher.IsReachable(); }));
    WaitFor([] { return false; }, outageMs);
    EXPECT_GT(publisher.BufferedCount(), 0);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitReachable(publisher, factory)) << publisher.FailureText().toStdString();
    const int lastOfOutage = next - 1;
    ASSERT_TRUE(WaitFor([&] { return next > lastOfOutage + 20; }));
    readings.stop();
    const int last = next - 1;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<int> numbers = NumbersReceived(*subscriber);
            return !numbers.empty() && numbers.back() == last;
        },
        60000))
        << broker.Log().toStdString();
    ASSERT_LT(firstOfOutage, lastOfOutage);
    // One copy may come from the publisher's side of the restart and one from the subscriber's.
    ExpectInOrder(NumbersReceived(*subscriber), 0, last, 2);
    EXPECT_EQ(publisher.DroppedCount(), 0);
}

// The reading on the wire when the broker dies, never acknowledged, is libmosquitto's to send
// again (with the DUP flag) after the reconnect, ahead of the readings buffered meanwhile.
TEST_F(MqttPublisherTest, AReadingOnTheWireWhenTheBrokerDiesIsSentAgainAfterTheReconnect) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {stateTopic});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    TMqttPublisher publisher(SettingsFor(broker), factory);
    publisher.Start();
    ASSERT_TRUE(WaitReachable(publisher, factory));
    for (int i = 0; i < 5; ++i) {
        publisher.Publish(NumberedSample(i));
    }
    ASSERT_TRUE(WaitFor([&] { return NumbersReceived(subscriber).size() == 5; }));

    broker.Pause();
    for (int i = 5; i < 10; ++i) {
        publisher.Publish(NumberedSample(i));
    }
    // Reading 5 went to libmosquitto and onto the wire; the rest wait behind it.
    EXPECT_EQ(publisher.BufferedCount(), 4);
    WaitFor([] { return false; }, 200);
    broker.Kill();
    ASSERT_TRUE(WaitFor([&] { return !publisher.IsReachable(); }));
    EXPECT_EQ(publisher.BufferedCount(), 4);

    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(subscriber.WaitSubscribed()); // mosquitto_sub comes back by itself
    ASSERT_TRUE(WaitReachable(publisher, factory));
    ASSERT_TRUE(WaitFor([&] { return NumbersReceived(subscriber).size() >= 10; }));
    WaitFor([] { return false; }, 300); // anything more would be a copy
    EXPECT_EQ(NumbersReceived(subscriber), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const QString id = QString::fromLatin1(
        TMqttPayload::ClientId(QStringLiteral("varnel/bench1"), QSysInfo::machineHostName()));
    EXPECT_TRUE(broker.Log().contains(QStringLiteral("Received PUBLISH from %1 (d1, q1").arg(id)))
        << broker.Log().toStdString();
}

TEST_F(MqttPublisherTest, DiscoveryIsRetainedPerQuantityWithEveryFieldAndSentAgainAfterAReconnect) {
    TMosquittoBroker broker; // no persistence: a restart forgets every retained message
    ASSERT_TRUE(broker.Start());
    TMqttSettings settings = SettingsFor(broker);
    settings.discovery = true;
    TMqttPublisher publisher(settings, factory);
    publisher.SetOnline(true);
    publisher.Start();
    ASSERT_TRUE(WaitReachable(publisher, factory));

    TMqttSubscriber states(broker, {stateTopic});
    ASSERT_TRUE(states.WaitSubscribed());
    int number = 0;
    const auto expectConfigs = [&] {
        // Nothing overtakes the configs: once a reading published after the connect is there,
        // so are they.
        publisher.Publish(NumberedSample(++number));
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<QByteArray> payloads = states.Payloads(stateTopic);
            return !payloads.empty() && NumberOf(payloads.back()) == number;
        }));
        // A subscriber that comes later gets only what the broker retained.
        TMqttSubscriber late(broker, {QStringLiteral("homeassistant/sensor/varnel_bench1/+/config"),
                                      availabilityTopic});
        ASSERT_TRUE(late.WaitSubscribed());
        ASSERT_TRUE(WaitFor([&] { return late.Messages().size() >= 6; }));
        const std::pair<QString, QString> classes[] = {
            {QStringLiteral("voltage"), QStringLiteral("V")},
            {QStringLiteral("current"), QStringLiteral("A")},
            {QStringLiteral("power"), QStringLiteral("W")},
            {QStringLiteral("apparent_power"), QStringLiteral("VA")},
            {QStringLiteral("power_factor"), QString()},
        };
        for (std::size_t i = 0; i < 5; ++i) {
            const QString key = TMqttPayload::QuantityKeys()[i];
            const QString topic =
                QStringLiteral("homeassistant/sensor/varnel_bench1/%1/config").arg(key);
            const std::vector<QByteArray> payloads = late.Payloads(topic);
            ASSERT_EQ(payloads.size(), 1u) << topic.toStdString();
            const QJsonObject config = QJsonDocument::fromJson(payloads[0]).object();
            EXPECT_EQ(config.value(QStringLiteral("device_class")).toString(), classes[i].first);
            EXPECT_EQ(config.value(QStringLiteral("unit_of_measurement")).toString(),
                      classes[i].second);
            EXPECT_EQ(config.contains(QStringLiteral("unit_of_measurement")),
                      !classes[i].second.isEmpty());
            EXPECT_EQ(config.value(QStringLiteral("state_class")).toString(),
                      QStringLiteral("measurement"));
            EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(), stateTopic);
            EXPECT_EQ(config.value(QStringLiteral("value_template")).toString(),
                      QStringLiteral("{{ value_json.%1 }}").arg(key));
            EXPECT_EQ(config.value(QStringLiteral("availability_topic")).toString(),
                      availabilityTopic);
            EXPECT_EQ(config.value(QStringLiteral("unique_id")).toString(),
                      QStringLiteral("varnel_bench1_") + key);
            EXPECT_FALSE(config.value(QStringLiteral("name")).toString().isEmpty());
            const QJsonObject device = config.value(QStringLiteral("device")).toObject();
            EXPECT_EQ(device.value(QStringLiteral("manufacturer")).toString(),
                      QStringLiteral("Orlamet"));
            EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("Varnel"));
            EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray(),
                      QJsonArray{QStringLiteral("varnel_bench1")});
        }
        for (const TMqttSubscriber::TMessage& message : late.Messages()) {
            EXPECT_TRUE(message.retained) << message.topic.toStdString();
        }
        EXPECT_EQ(late.Payloads(availabilityTopic), std::vector<QByteArray>{"online"});
    };
    expectConfigs();
    broker.Stop();
    ASSERT_TRUE(WaitFor([&] { return !publisher.IsReachable(); }));
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitReachable(publisher, factory));
    ASSERT_TRUE(states.WaitSubscribed()); // mosquitto_sub subscribes again when it is back
    expectConfigs();
}

TEST_F(MqttPublisherTest, BackOffDoublesFromOneSecondToThirtyOnTheInjectedTimer) {
    TMosquittoBroker broker; // never started: every try is refused
    TMqttPublisher publisher(SettingsFor(broker), factory);
    publisher.Start();
    std::vector<int> intervals;
    for (int attempt = 0; attempt < 8; ++attempt) {
        TVirtualTimer* retry = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (int i = 0; i < factory.TimerCount(); ++i) {
                if (factory.Timer(i) != nullptr && factory.Timer(i)->Enabled()) {
                    retry = factory.Timer(i);
                }
            }
            return retry != nullptr;
        }));
        intervals.push_back(retry->Interval());
        factory.Clock().Advance(retry->Interval());
    }
    EXPECT_EQ(intervals, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(publisher.Failure(), TMqttFailure::Unreachable);
}

} // namespace
