/*
 * Runs the configuration object against a real file in a temporary home, seeding or comparing the
 * raw bytes on one side and the parsed values on the other. Each test makes its TTempHome before
 * the configuration, so that the file is looked for in the temporary home and not the user's.
 * Between them the cases cover list parsing, exact file layout, the move from Windows-1251 to
 * UTF-8, and a refused write.
 */
#include "settings/VarnelConfig.h"
#include "platform/Exception.h"

#include "tests/settings/TempHome.h"
#include "tests/support/SystemCodec.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The system's converter as the independent Windows-1251 encoder.
QByteArray ToWindows1251(const QString& text) {
    const QByteArray out = SystemConvert(text.toUtf8(), "CP1251", "UTF-8");
    // Empty output for text that was not empty means the conversion failed; without this check the
    // case would quietly test an empty file.
    EXPECT_FALSE(out.isEmpty() && !text.isEmpty());
    return out;
}

// The three pieces, joined after the Documents folder, must give the path that
// TTempHome::SettingsPath returns; a change to one needs the same change to the other.
TVarnelConfig NewConfig() {
    return TVarnelConfig(QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                         QStringLiteral("/Settings.txt"));
}

// The second and third names hold a space inside, which has to survive while the spaces around
// commas are trimmed.
const QStringList threeNames{Text("Напряжение"), Text("Полная мощность"), Text("Коэф. мощности")};

TEST(VarnelConfigTest, ReadModeList) {
    struct TCase {
        QByteArray file;
        QStringList expected;
    };
    // The first four rows all mean an empty list: no file, no key, an empty value, and a value of
    // blanks. The rest vary letter case, spacing, line endings and encoding.
    const TCase cases[] = {
        {QByteArray(), {}},
        {"[Parameters]\nI1=1\n", {}},
        {"[Parameters]\nModes=\n", {}},
        {"[Parameters]\nModes=  \n", {}},
        {Text("[Parameters]\nModes=Ток\n").toUtf8(), {Text("Ток")}},
        {Text("[parameters]\nMODES=Напряжение,Полная мощность,Коэф. мощности\n").toUtf8(),
         threeNames},
        {Text("[Parameters]\nModes= Напряжение , Полная мощность ,Коэф. мощности \n").toUtf8(),
         threeNames},
        {Text("[Parameters]\r\nModes=Напряжение,Полная мощность,Коэф. мощности\r\n").toUtf8(),
         threeNames},
        {ToWindows1251(Text("[Parameters]\r\nModes=Напряжение,Полная мощность,Коэф. мощности\r\n")),
         threeNames},
        {ToWindows1251(Text("; заметка\n[Parameters]\nModes=Ток, Активная мощность\n")),
         {Text("Ток"), Text("Активная мощность")}},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        // Empty bytes mean that no file is made at all, so the first row tests a missing file and
        // not an empty one.
        if (!c.file.isEmpty()) {
            TTempHome::WriteFile(home.SettingsPath(), c.file);
        }
        TVarnelConfig config = NewConfig();
        EXPECT_EQ(config.ReadModeList(), c.expected) << c.file.toHex().toStdString();
    }
}

TEST(VarnelConfigTest, WriteModeListStoresPlainNames) {
    struct TCase {
        QStringList names;
        const char* line;
    };
    const TCase cases[] = {
        {threeNames, "Modes=Напряжение,Полная мощность,Коэф. мощности\n"},
        {{Text("Ток"), Text("Полная мощность")}, "Modes=Ток,Полная мощность\n"},
        {{}, "Modes=\n"},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        TVarnelConfig config = NewConfig();
        const QStringList names = c.names;
        config.WriteModeList(names);
        EXPECT_EQ(names, c.names);
        // The whole file is compared, so a byte order mark, quotes around the names or a missing
        // final line break would fail. An empty list still writes its section and key.
        EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
                  QByteArray("[Parameters]\n") + QByteArray(c.line));
        EXPECT_EQ(config.ReadModeList(), c.names);
    }
}

TEST(VarnelConfigTest, FileOfTheUsualKind) {
    TTempHome home;
    TVarnelConfig config = NewConfig();
    // The order of the calls fixes the expected layout: Rate follows Port within its section, and
    // the new section goes to the end.
    config.WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
    config.WriteRate(QStringLiteral("Main"), QStringLiteral("9600"));
    config.WriteModeList({Text("Напряжение"), Text("Ток")});
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              Text("[Main]\nPort=COM3\nRate=9600\n[Parameters]\nModes=Напряжение,Ток\n").toUtf8());
}

TEST(VarnelConfigTest, Windows1251FileIsStoredAsUtf8ByTheNextWrite) {
    const QString before =
        Text("[Main]\r\nPort=COM2\r\n[Parameters]\r\nModes=Ток,Коэф. мощности\r\n");
    TTempHome home;
    TTempHome::WriteFile(home.SettingsPath(), ToWindows1251(before));
    TVarnelConfig config = NewConfig();
    EXPECT_EQ(config.ReadModeList(), (QStringList{Text("Ток"), Text("Коэф. мощности")}));
    // Changing one key stores the whole file anew as UTF-8. Rate lands at the end of its own
    // section, not of the file, and takes the CRLF ending of its neighbours.
    config.WriteRate(QStringLiteral("Main"), QStringLiteral("115200"));
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              Text("[Main]\r\nPort=COM2\r\nRate=115200\r\n[Parameters]\r\nModes=Ток,Коэф. "
                   "мощности\r\n")
                  .toUtf8());
    EXPECT_EQ(config.ReadModeList(), (QStringList{Text("Ток"), Text("Коэф. мощности")}));
}

TEST(VarnelConfigTest, RefusedWriteReachesTheCaller) {
    TTempHome home;
    // A folder made under the settings file's own name cannot be opened for writing as a file,
    // which forces the refusal.
    ASSERT_TRUE(QDir().mkpath(home.SettingsPath()));
    TVarnelConfig config = NewConfig();
    try {
        config.WriteModeList({Text("Ток")});
        FAIL() << "the write was not refused";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to write to ") + home.SettingsPath());
    }
    // The same obstacle must not make reading throw; it gives an empty list.
    EXPECT_TRUE(config.ReadModeList().isEmpty());
}

} // namespace
