#include "settings/GlobalConfig.h"
#include "settings/VarnelConfig.h"

#include "tests/settings/TempHome.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct TKeyCase {
    const char* name;
    const char* section;
    const char* key;
    const char* defaultValue;
    QString (TGlobalConfig::*read)();
    void (TGlobalConfig::*write)(const QString&);
};

void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.section << '/' << c.key;
}

class GlobalConfigKeyTest : public testing::TestWithParam<TKeyCase> {
protected:
    TTempHome home;
    TVarnelConfig store{QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                        QStringLiteral("/Settings.txt")};
    TGlobalConfig config{&store};
};

TEST_P(GlobalConfigKeyTest, DefaultWhenMissing) {
    const TKeyCase& c = GetParam();
    EXPECT_EQ((config.*c.read)(), Text(c.defaultValue));
    // A file without the key, and one whose other keys differ only by their spelling.
    TTempHome::WriteFile(home.SettingsPath(), QByteArray("[") + c.section +
                                                  "]\nOther=x\n[Elsewhere]\n" + c.key + "=y\n");
    EXPECT_EQ((config.*c.read)(), Text(c.defaultValue));
}

TEST_P(GlobalConfigKeyTest, PresentButEmptyIsEmpty) {
    const TKeyCase& c = GetParam();
    TTempHome::WriteFile(home.SettingsPath(), QByteArray("[") + c.section + "]\n" + c.key + "=\n");
    EXPECT_EQ((config.*c.read)(), QString());
}

TEST_P(GlobalConfigKeyTest, WrittenUnderItsExactKey) {
    const TKeyCase& c = GetParam();
    (config.*c.write)(QStringLiteral(" 7,25 "));
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              QByteArray("[") + c.section + "]\n" + c.key + "= 7,25 \n");
    EXPECT_EQ((config.*c.read)(), QStringLiteral("7,25"));
}

TEST_P(GlobalConfigKeyTest, RefusedWriteIsSwallowed) {
    const TKeyCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(home.SettingsPath()));
    (config.*c.write)(QStringLiteral("1"));
    EXPECT_TRUE(QDir(home.SettingsPath()).isEmpty());
    EXPECT_EQ((config.*c.read)(), Text(c.defaultValue));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GlobalConfigKeyTest,
    testing::Values(
        TKeyCase{"I1", "Parameters", "I1", "1", &TGlobalConfig::ReadI1, &TGlobalConfig::WriteI1},
        TKeyCase{"I5", "Parameters", "I5", "5", &TGlobalConfig::ReadI5, &TGlobalConfig::WriteI5},
        TKeyCase{"I0_5", "Parameters", "I0,5", "0,5", &TGlobalConfig::ReadI0_5,
                 &TGlobalConfig::WriteI0_5},
        TKeyCase{"I2_5", "Parameters", "I2.5", "2,5", &TGlobalConfig::ReadI2_5,
                 &TGlobalConfig::WriteI2_5},
        TKeyCase{"U100_3", "Parameters", "U100_3", "100", &TGlobalConfig::ReadU100_3,
                 &TGlobalConfig::WriteU100_3},
        TKeyCase{"U100_4", "Parameters", "U100_4", "57,74", &TGlobalConfig::ReadU100_4,
                 &TGlobalConfig::WriteU100_4},
        TKeyCase{"U380_3", "Parameters", "U380_3", "100", &TGlobalConfig::ReadU380_3,
                 &TGlobalConfig::WriteU380_3},
        TKeyCase{"U380_4", "Parameters", "U380_4", "57,74", &TGlobalConfig::ReadU380_4,
                 &TGlobalConfig::WriteU380_4},
        TKeyCase{"U400_3", "Parameters", "U400_3", "100", &TGlobalConfig::ReadU400_3,
                 &TGlobalConfig::WriteU400_3},
        TKeyCase{"U400_4", "Parameters", "U400_4", "57,74", &TGlobalConfig::ReadU400_4,
                 &TGlobalConfig::WriteU400_4},
        TKeyCase{"Error", "Launch", "Error", "5", &TGlobalConfig::ReadError,
                 &TGlobalConfig::WriteError},
        TKeyCase{"AruError", "Launch", "AruError", "1", &TGlobalConfig::ReadAruError,
                 &TGlobalConfig::WriteAruError}),
    [](const testing::TestParamInfo<TKeyCase>& info) { return std::string(info.param.name); });

class GlobalConfigTest : public testing::Test {
protected:
    TTempHome home;
    TVarnelConfig store{QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                        QStringLiteral("/Settings.txt")};
    TGlobalConfig config{&store};
};

TEST_F(GlobalConfigTest, KeysSpelledWithCommaAndFullStopAreDifferent) {
    struct TCase {
        const char* file;
        const char* i0_5;
        const char* i2_5;
    };
    const TCase cases[] = {
        {"[Parameters]\nI2,5=7\nI0.5=8\n", "0,5", "2,5"},
        {"[Parameters]\nI2.5=7\nI0,5=8\n", "8", "7"},
        {"[parameters]\ni2.5=7\n", "0,5", "7"},
    };
    for (const TCase& c : cases) {
        TTempHome::WriteFile(home.SettingsPath(), c.file);
        EXPECT_EQ(config.ReadI0_5(), Text(c.i0_5)) << c.file;
        EXPECT_EQ(config.ReadI2_5(), Text(c.i2_5)) << c.file;
    }
}

TEST_F(GlobalConfigTest, OptionIb) {
    struct TCase {
        const char* file;
        bool expected;
    };
    const TCase cases[] = {
        {"", false},
        {"[Launch]\nOptionIb=\n", false},
        {"[Launch]\nOptionIb=1\n", true},
        {"[Launch]\nOptionIb=0\n", false},
        {"[Launch]\nOptionIb=-3\n", true},
        {"[Launch]\nOptionIb=0x10\n", true},
        {"[Launch]\nOptionIb=yes\n", false},
    };
    for (const TCase& c : cases) {
        TTempHome::WriteFile(home.SettingsPath(), c.file);
        EXPECT_EQ(config.ReadOptionIb(), c.expected) << c.file;
    }
    TTempHome::WriteFile(home.SettingsPath(), "");
    config.WriteOptionIb(true);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), QByteArray("[Launch]\nOptionIb=1\n"));
    EXPECT_TRUE(config.ReadOptionIb());
    config.WriteOptionIb(false);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), QByteArray("[Launch]\nOptionIb=0\n"));
    EXPECT_FALSE(config.ReadOptionIb());
}

// Every key of the file with its default, read from a store that has never written.
TEST_F(GlobalConfigTest, EveryDefaultOfTheFile) {
    EXPECT_EQ(config.portConfig->ReadPort(QStringLiteral("Main")), QString());
    EXPECT_EQ(config.portConfig->ReadRate(QStringLiteral("Main")), QStringLiteral("9600"));
    EXPECT_TRUE(store.ReadModeList().isEmpty());
    EXPECT_FALSE(config.ReadOptionIb());
    EXPECT_EQ(store.ReadMainWindowCoordX(), 100);
    EXPECT_EQ(store.ReadMainWindowCoordY(), 100);
    EXPECT_TRUE(store.ReadUpdateFlag());
    EXPECT_EQ(store.ReadTag(QStringLiteral("Parameters"), QStringLiteral("Any")), 1.0);
    EXPECT_FALSE(QDir(store.ProgramFolder()).exists(QStringLiteral("Settings.txt")));
}

TEST_F(GlobalConfigTest, SharesTheStoreOfTheMainWindow) {
    EXPECT_EQ(config.portConfig, &store);
    config.WriteI1(QStringLiteral("2"));
    store.WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
    config.WriteError(QStringLiteral("4"));
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              QByteArray("[Parameters]\nI1=2\n[Main]\nPort=COM3\n[Launch]\nError=4\n"));
}

} // namespace
