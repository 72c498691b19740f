#include "publish/MqttPayload.h"
#include "record/RecordFormat.h"
#include "tests/publish/PublishRig.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(MqttPayloadTest, StateIsValidJsonWithTheRecordsTextForEveryNumber) {
    const TRecordFormat record(QChar('.'));
    for (int i : {0, 1, 7, 3599}) {
        const TSample sample = NumberedSample(i);
        const QByteArray state = TMqttPayload::State(sample);
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(state, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << state.constData();
        // The record's row: time, the five quantities, the two ranges.
        const QStringList row = QString::fromUtf8(record.Row(sample)).trimmed().split(QChar(','));
        EXPECT_EQ(object.value(QStringLiteral("time")).toString(), row[0]);
        const QDateTime time = QDateTime::fromString(
            object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        EXPECT_EQ(time.toMSecsSinceEpoch(), sample.time);
        EXPECT_EQ(time.offsetFromUtc(), sample.utcOffset);
        for (std::size_t q = 0; q < 5; ++q) {
            const QString key = TMqttPayload::QuantityKeys()[q];
            EXPECT_EQ(static_cast<float>(object.value(key).toDouble()), sample.values[q])
                << key.toStdString();
            const QRegularExpression raw(QStringLiteral("\"%1\":([^,}]+)").arg(key));
            EXPECT_EQ(raw.match(QString::fromLatin1(state)).captured(1),
                      row[1 + static_cast<int>(q)])
                << key.toStdString();
        }
        EXPECT_EQ(object.value(QStringLiteral("voltage_range")).toInt(), 300);
        EXPECT_EQ(object.value(QStringLiteral("current_range")).toDouble(), 0.5);
        EXPECT_EQ(object.size(), 8);
    }
}

TEST(MqttPayloadTest, ANumberJsonCannotCarryIsNull) {
    TSample sample = NumberedSample(1);
    sample.values[0] = std::numeric_limits<float>::quiet_NaN();
    sample.values[2] = std::numeric_limits<float>::infinity();
    sample.values[3] = -std::numeric_limits<float>::infinity();
    sample.amperageLimit = std::numeric_limits<float>::quiet_NaN();
    const QByteArray state = TMqttPayload::State(sample);
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(state, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << state.constData();
    for (const char* key : {"voltage", "active_power", "apparent_power", "current_range"}) {
        EXPECT_TRUE(object.value(QLatin1String(key)).isNull()) << key;
    }
    EXPECT_TRUE(object.value(QStringLiteral("current")).isDouble());
}

TEST(MqttPayloadTest, NodeMakesSlashesUnderscoresAndKeepsOtherTopicsApart) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("varnel/varnel"), QStringLiteral("varnel_varnel")},
        {QStringLiteral("lab/bench-1/a_b"), QStringLiteral("lab_bench-1_a_b")},
        {QStringLiteral("varnel/Стенд"), QStringLiteral("varnel_d0a1d182d0b5d0bdd0b4")},
        {QStringLiteral("varnel/Пульт"), QStringLiteral("varnel_d09fd183d0bbd18cd182")},
        {QStringLiteral("a b.c"), QStringLiteral("a20b2ec")},
    };
    for (const auto& [topic, node] : cases) {
        EXPECT_EQ(TMqttPayload::Node(topic), node) << topic.toStdString();
    }
}

TEST(MqttPayloadTest, ClientIdIsStablePerTopicAndMachineAndWithinMqtt31Limits) {
    const QString host = QStringLiteral("pi-1");
    const QByteArray id = TMqttPayload::ClientId(QStringLiteral("varnel/bench1"), host);
    EXPECT_EQ(id, TMqttPayload::ClientId(QStringLiteral("varnel/bench1"), host));
    EXPECT_NE(id, TMqttPayload::ClientId(QStringLiteral("varnel/bench2"), host));
    // Two machines set up alike.
    EXPECT_NE(id, TMqttPayload::ClientId(QStringLiteral("varnel/bench1"), QStringLiteral("pi-2")));
    EXPECT_EQ(id.size(), 23);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]+$"))
                    .match(QString::fromLatin1(id))
                    .hasMatch());
}

} // namespace
