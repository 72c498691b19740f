/*
 * Checks how the chart's span is read from and written to the settings file. The chart config
 * works through the general store it is given, so both see one file in a temporary home, and the
 * tests compare its bytes directly.
 */
#include "settings/ChartConfig.h"
#include "settings/VarnelConfig.h"

#include "tests/settings/TempHome.h"

#include <gtest/gtest.h>

namespace {

class ChartConfigTest : public testing::Test {
protected:
    // The home is declared first so that it is in place before the store is built and works out
    // its path; the config comes last because it refers to the store.
    TTempHome home;
    TVarnelConfig store{QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                        QStringLiteral("/Settings.txt")};
    TChartConfig config{store};
};

TEST_F(ChartConfigTest, SpanDefaultsToTenMinutesAndOnlyTheOfferedSpansRead) {
    // There is no settings file yet, so this is the default.
    EXPECT_EQ(config.ReadSpan(), 10);
    // Being a valid number is not enough: 5 and 600 parse but fall back to 10. The check is on the
    // value and not its spelling, so 0x3C, which is 60, is accepted.
    const std::pair<const char*, int> cases[] = {
        {"1", 1},   {"10", 10}, {"60", 60},  {" 60 ", 60}, {"0", 10},   {"5", 10},
        {"-1", 10}, {"", 10},   {"abc", 10}, {"0x3C", 60}, {"600", 10},
    };
    for (const auto& [stored, expected] : cases) {
        // The file changes under a living config, so each read has to go back to the file.
        TTempHome::WriteFile(home.SettingsPath(),
                             QByteArray("[Chart]\nSpan=") + stored + QByteArray("\n"));
        EXPECT_EQ(config.ReadSpan(), expected) << stored;
    }
}

TEST_F(ChartConfigTest, SpanGoesIntoASectionOfItsOwnAndLeavesEveryOtherKeyAsItWas) {
    const QByteArray before = QStringLiteral("[Main]\nPort=COM3\nRate=9600\n[Parameters]\n"
                                             "Modes=Напряжение,Ток\n")
                                  .toUtf8();
    TTempHome::WriteFile(home.SettingsPath(), before);
    config.WriteSpan(60);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), before + "[Chart]\nSpan=60\n");
    // The second write replaces the value in its line and adds neither a line nor a section.
    config.WriteSpan(1);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), before + "[Chart]\nSpan=1\n");
    EXPECT_EQ(config.ReadSpan(), 1);
    EXPECT_EQ(store.ReadModeList(),
              (QStringList{QStringLiteral("Напряжение"), QStringLiteral("Ток")}));
}

} // namespace
