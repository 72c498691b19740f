#include "settings/MqttConfig.h"
#include "settings/VarnelConfig.h"

#include "tests/settings/TempHome.h"

#include <gtest/gtest.h>

namespace {

class MqttConfigTest : public testing::Test {
protected:
    TTempHome home;
    TVarnelConfig store{QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                        QStringLiteral("/Settings.txt")};
};

TEST_F(MqttConfigTest, AnEmptyFileReadsAsTheDefaultsWithTheTopicOfTheProfile) {
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("varnel/varnel")},
        {QStringLiteral("bench1"), QStringLiteral("varnel/bench1")},
        {QStringLiteral("Стенд 2"), QStringLiteral("varnel/Стенд 2")},
    };
    for (const auto& [profile, topic] : cases) {
        TMqttConfig config(store, profile);
        const TMqttSettings settings = config.Read();
        EXPECT_FALSE(settings.enabled);
        EXPECT_EQ(settings.host, QString());
        EXPECT_EQ(settings.port, 1883);
        EXPECT_EQ(settings.topic, topic);
        EXPECT_EQ(settings.user, QString());
        EXPECT_EQ(settings.passwordFile, QString());
        EXPECT_EQ(settings.caFile, QString());
        EXPECT_TRUE(settings.discovery);
    }
}

TEST_F(MqttConfigTest, EveryKeyGoesIntoTheSectionAndReadsBackAndNoPasswordIsEverWritten) {
    const QByteArray before = QByteArray("[Main]\nPort=COM3\n");
    TTempHome::WriteFile(home.SettingsPath(), before);
    TMqttConfig config(store, QStringLiteral("bench1"));
    TMqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("broker.lab");
    settings.port = 8883;
    settings.topic = QStringLiteral("lab/bench1");
    settings.user = QStringLiteral("bench");
    settings.passwordFile = QStringLiteral("/home/lab/.varnel-mqtt");
    settings.caFile = QStringLiteral("/etc/ssl/lab-ca.crt");
    settings.discovery = false;
    config.Write(settings);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              before + "[MQTT]\nEnabled=1\nHost=broker.lab\nPort=8883\nTopic=lab/bench1\n"
                       "User=bench\nPasswordFile=/home/lab/.varnel-mqtt\n"
                       "CAFile=/etc/ssl/lab-ca.crt\nDiscovery=0\n");
    const TMqttSettings back = config.Read();
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.host, settings.host);
    EXPECT_EQ(back.port, 8883);
    EXPECT_EQ(back.topic, settings.topic);
    EXPECT_EQ(back.user, settings.user);
    EXPECT_EQ(back.passwordFile, settings.passwordFile);
    EXPECT_EQ(back.caFile, settings.caFile);
    EXPECT_FALSE(back.discovery);
    EXPECT_EQ(store.ReadPort(QStringLiteral("Main")), QStringLiteral("COM3"));
}

// A port out of range stays as written, so that the publisher can name it; one that is no
// number reads as -1, out of range too.
TEST_F(MqttConfigTest, PortAndFlagsReadAsWritten) {
    TMqttConfig config(store, QString());
    const std::tuple<const char*, int, bool> cases[] = {
        {"Port=1884\nEnabled=1\n", 1884, true}, {"Port=70000\nEnabled=0\n", 70000, false},
        {"Port=0\nEnabled=2\n", 0, true},       {"Port=abc\nEnabled=x\n", -1, false},
        {"Port=\nEnabled=\n", 1883, false},     {"Port= 1885 \n", 1885, false},
    };
    for (const auto& [keys, port, enabled] : cases) {
        TTempHome::WriteFile(home.SettingsPath(), QByteArray("[MQTT]\n") + keys);
        const TMqttSettings settings = config.Read();
        EXPECT_EQ(settings.port, port) << keys;
        EXPECT_EQ(settings.enabled, enabled) << keys;
    }
}

} // namespace
