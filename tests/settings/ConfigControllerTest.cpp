/*
 * Runs a TConfigController against real settings files and compares both the values it returns and
 * the exact bytes it leaves on disk. Tests that need a store first set up a TTempHome, then put a
 * file or an obstacle in place, and only then construct the store, because construction already
 * looks up and makes folders. Table tests take a new home for each case, so no case reads
 * another's file. Two pieces of process-wide state are changed and put back: the current folder,
 * and the decimal separator, which SeparatorScope handles. The later tests cover refused writes,
 * where list writes throw and single-value writes stay silent.
 */
#include "settings/ConfigController.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "settings/ValueSyntax.h"

#include "tests/settings/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

// Table cases hold plain UTF-8 literals, some of them Cyrillic, and this turns them into QString
// for comparison. QString treats null and empty as equal, so a case with "" also matches a store
// that returns QString().
QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Call this after the TTempHome is in place, and after any file or folder the test needs under it.
// The three parts are joined below the Documents folder, giving
// Documents/Orlamet/Varnel/Settings.txt.
std::unique_ptr<TConfigController> NewStore() {
    return std::make_unique<TConfigController>(
        QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"), QStringLiteral("/Settings.txt"));
}

// With no Documents folder the store had one relative to nothing: the folder the program
// started in, or the root of its drive (an empty path and "/Orlamet"). It reads the defaults,
// says why in one message, and writes nothing anywhere; nor does anything kept in its folder.
TEST(ConfigControllerTest, WithoutADocumentsFolderNothingIsWrittenAnywhere) {
    TTempHome home;
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    const QString before = QDir::currentPath();
    // Moves the process into an empty folder, so that a store that built its path from an empty
    // Documents path would leave its files where the check below can see them.
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    home.HideDocuments();
    // The process id makes the name unique to this run, so a folder found at a drive's root later
    // cannot be left over from an earlier run.
    const QString company =
        QStringLiteral("/VarnelNoDocuments-%1").arg(QCoreApplication::applicationPid());
    {
        TConfigController store(company, QStringLiteral("/Varnel"),
                                QStringLiteral("/Settings.txt"));
        const QString problem = store.ProblemText();
        EXPECT_TRUE(problem.startsWith(QStringLiteral("Папка «Документы» не найдена: ")))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("изменения не сохраняются")))
            << problem.toStdString();
        store.WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
        // The value just written does not come back: the refused write is not kept in memory
        // either.
        EXPECT_EQ(store.ReadPort(QStringLiteral("Main")), QString());
        EXPECT_THROW(store.WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"),
                                      {QStringLiteral("U")}),
                     TException);
        EXPECT_TRUE(store.ProgramFolder().isEmpty());
        EXPECT_TRUE(store.PathInFolder(QStringLiteral("/Записи")).isEmpty());
    }
    // Checked after the store's scope has closed, so anything written by its destructor would be
    // seen too. Hidden entries are listed because a dot file would otherwise go unnoticed.
    EXPECT_TRUE(QDir(start.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    // The root of this drive, and of the system's on Windows.
    for (const QString& root :
         {QDir::rootPath(), start.path().section(QChar('/'), 0, 0) + QChar('/')}) {
        // Root and company each bring a slash, and cleanPath folds the pair into one. On Linux a
        // path such as /tmp/x has an empty first section, so both roots are "/"; on Windows
        // C:/Temp/x gives "C:/".
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(root + company))) << root.toStdString();
    }
    // The process must leave the temporary folder before its QTemporaryDir is destroyed, and later
    // tests expect the old current folder. The checks above are EXPECTs, which carry on after a
    // failure, so a failed one does not skip this line.
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST(ConfigControllerTest, FirstStartWithNoFolders) {
    struct TCase {
        QByteArray userDirs; // empty: no user-dirs.dirs, so $HOME/Documents
        QString documents;   // below the home folder
    };
    const TCase cases[] = {
        {QByteArray(), QStringLiteral("/Documents")},
        {QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/deep/Dokumente\"\n"),
         QStringLiteral("/deep/Dokumente")},
    };
    QString notProven;
    for (const TCase& c : cases) {
        TTempHome home;
        // Windows' Documents folder is there before any program runs, and is the shell's
        // (TempHome_win.cpp moves it into the home), never one named in user-dirs.dirs: there
        // the store is proven to make its own folders below it, and the XDG case cannot exist.
        const bool documentsGiven = QFileInfo::exists(home.Path() + QStringLiteral("/Documents"));
        // The reason is remembered rather than skipping at once, so that the other case still
        // runs.
        if (documentsGiven && !c.userDirs.isEmpty()) {
            notProven = QStringLiteral("this system's Documents folder is its shell's, not "
                                       "user-dirs.dirs'");
            continue;
        }
        if (!c.userDirs.isEmpty()) {
            // Has to be on disk before the store is constructed, since that is when the Documents
            // folder is looked up.
            TTempHome::WriteFile(home.Path() + QStringLiteral("/.config/user-dirs.dirs"),
                                 c.userDirs);
        }
        const QString folder = home.Path() + c.documents + QStringLiteral("/Orlamet/Varnel");
        // Nothing the store makes is there yet: on Linux not even the Documents folder.
        const QString made =
            documentsGiven ? folder.section(QChar('/'), 0, -2) : home.Path() + c.documents;
        // Guards the test's own premise: if the folder were there already, finding it later would
        // prove nothing. Where Documents is given, the last part is cut off the path, so
        // .../Documents/Orlamet/Varnel becomes .../Documents/Orlamet and that is checked instead.
        ASSERT_FALSE(QFileInfo::exists(made));

        const auto store = NewStore();
        EXPECT_EQ(store->ProgramFolder(), folder);
        EXPECT_EQ(store->SettingsPath(), folder + QStringLiteral("/Settings.txt"));
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Construction makes the folders but not the file. The same check after the reads below
        // shows that reading defaults does not create it either; only the first write does.
        EXPECT_FALSE(QFileInfo::exists(store->SettingsPath()));

        EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QString());
        EXPECT_EQ(store->ReadRate(QStringLiteral("Main")), QStringLiteral("9600"));
        EXPECT_TRUE(
            store->ReadArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), 0, QString())
                .isEmpty());
        EXPECT_FALSE(QFileInfo::exists(store->SettingsPath()));

        store->WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
        EXPECT_EQ(TTempHome::ReadFile(store->SettingsPath()), QByteArray("[Main]\nPort=COM3\n"));
    }
    // Skipping only here keeps the checks of the finished case, while the report still shows that
    // one case was not proven on this system.
    if (!notProven.isEmpty()) {
        GTEST_SKIP() << "the folder named in user-dirs.dirs: " << notProven.toStdString();
    }
}

TEST(ConfigControllerTest, ConstructionTouchesNoFile) {
    TTempHome home;
    TTempHome::WriteFile(home.SettingsPath(), "[Main]\nPort=COM5\n");
    const auto store = NewStore();
    // Compared before any read, so a change of bytes seen here could only come from the
    // construction.
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), QByteArray("[Main]\nPort=COM5\n"));
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QStringLiteral("COM5"));
}

TEST(ConfigControllerTest, PortAndRateAsStored) {
    struct TCase {
        const char* file;
        const char* port;
        const char* rate;
    };
    // The rate falls back to 9600 only when its key is absent; a key that is present but empty
    // gives an empty rate. One pair of quotes, single or double, is taken off, and the port is
    // then trimmed again: ' COM3 ' becomes COM3. A Port in another section does not count.
    const TCase cases[] = {
        {"", "", "9600"},
        {"[Main]\nRate=\n", "", ""},
        {"[Main]\nPort=\nRate=115200\n", "", "115200"},
        {"[Main]\nPort=  COM3  \nRate=\t9600 \n", "COM3", "9600"},
        {"[Main]\nPort=\"COM3\"\nRate=\"\"\n", "COM3", ""},
        // Quotes keep a value's blanks, but no port's name has any at its ends.
        {"[Main]\nPort=' COM3 '\n", "COM3", "9600"},
        {"[Main]\nPort=\" tcp://gw:502\t\"\n", "tcp://gw:502", "9600"},
        {"[main]\nport=COM4\nRATE=19200\n", "COM4", "19200"},
        {"[Main]\r\nPort=COM5\r\nRate=4800\r\n", "COM5", "4800"},
        {"[Other]\nPort=COM6\n", "", "9600"},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        TTempHome::WriteFile(home.SettingsPath(), c.file);
        const auto store = NewStore();
        EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), Text(c.port)) << c.file;
        EXPECT_EQ(store->ReadRate(QStringLiteral("Main")), Text(c.rate)) << c.file;
    }
}

TEST(ConfigControllerTest, NamesMatchInAnyLetterCase) {
    TTempHome home;
    const auto store = NewStore();
    store->WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
    store->WriteRate(QStringLiteral("MAIN"), QStringLiteral("9600"));
    store->WritePort(QStringLiteral("main"), QStringLiteral("COM4"));
    // All three writes went to one section. It keeps the spelling of the first write, and the
    // second port replaced the first on its own line instead of adding another.
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              QByteArray("[Main]\nPort=COM4\nRate=9600\n"));
    EXPECT_EQ(store->ReadPort(QStringLiteral("mAiN")), QStringLiteral("COM4"));
    // Reads past the controller's own methods, which shows that the ini layer itself ignores
    // letter case.
    EXPECT_EQ(store->Ini().ReadString(QStringLiteral("main"), QStringLiteral("port"), QString()),
              QStringLiteral("COM4"));
}

// A value past a line's limit is cut, as the profile API cuts it; but a port cut there would be
// another port, or an address without its port number, so the port is read whole and refused
// as too long where it is used.
TEST(ConfigControllerTest, LongValueIsCutButAPortIsReadWhole) {
    TTempHome home;
    const auto store = NewStore();
    store->WriteKey(QStringLiteral("Main"), QStringLiteral("Note"), QString(2500, u'x'));
    EXPECT_EQ(store->ReadKey(QStringLiteral("Main"), QStringLiteral("Note"), QString()),
              QString(2047, u'x'));
    // The address is 6 + 2500 + 4 = 2510 characters long. Cut at 2047 it would end inside the host
    // name and lose ":502".
    const QString address = QStringLiteral("tcp://%1:502").arg(QString(2500, u'x'));
    store->WritePort(QStringLiteral("Main"), address);
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), address);
}

TEST(ConfigControllerTest, HandEditedFileKeepsEveryOtherLine) {
    const QByteArray before = QString::fromUtf8("; written by hand\r\n"
                                                "\r\n"
                                                "  [ main ]   \r\n"
                                                "port =  COM7 \r\n"
                                                "\tRate\t=\t4800\r\n"
                                                "junk without equals\r\n"
                                                "\r\n"
                                                "[Parameters]\r\n"
                                                "Modes = Ток ,  Напряжение \r\n"
                                                "# end")
                                  .toUtf8();
    // Differs from the text before in the Rate line alone, which is rewritten whole, without its
    // tabs. The comments, blank lines, the junk line, the odd spacing and the CRLF endings stay,
    // and no line end is added after the last line.
    const QByteArray after = QString::fromUtf8("; written by hand\r\n"
                                               "\r\n"
                                               "  [ main ]   \r\n"
                                               "port =  COM7 \r\n"
                                               "Rate=19200\r\n"
                                               "junk without equals\r\n"
                                               "\r\n"
                                               "[Parameters]\r\n"
                                               "Modes = Ток ,  Напряжение \r\n"
                                               "# end")
                                 .toUtf8();
    TTempHome home;
    TTempHome::WriteFile(home.SettingsPath(), before);
    const auto store = NewStore();
    // The header "  [ main ]   " is found as Main, so blanks inside and around the brackets do not
    // matter.
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QStringLiteral("COM7"));
    EXPECT_EQ(store->ReadArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), 0, QString()),
              (QStringList{Text("Ток"), Text("Напряжение")}));
    store->WriteRate(QStringLiteral("Main"), QStringLiteral("19200"));
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), after);
}

TEST(ConfigControllerTest, ReadArrayFillsToLength) {
    struct TCase {
        const char* file;
        int length;
        const char* defaultValue;
        QStringList expected;
    };
    // The length is a minimum and never shortens a list: 1 still gives a and b, and -3 acts like
    // 0. Items are trimmed, but the padding is the default text as it stands, blanks included.
    // When the key is absent the default is first split like a stored value, so " x , y " with
    // length 3 gives x, y and then " x , y " whole. An empty stored value has no items, so length
    // 2 gives two defaults.
    const TCase cases[] = {
        {"[P]\nK=a,b\n", 0, "d", {"a", "b"}},
        {"[P]\nK=a,b\n", 1, "d", {"a", "b"}},
        {"[P]\nK=a,b\n", 2, "d", {"a", "b"}},
        {"[P]\nK=a,b\n", 4, " d ", {"a", "b", " d ", " d "}},
        {"[P]\nK=a,b\n", -3, "d", {"a", "b"}},
        {"[P]\nK=\n", 2, "d", {"d", "d"}},
        {"", 0, " x , y ", {"x", "y"}},
        {"", 3, " x , y ", {"x", "y", " x , y "}},
        {"", 2, "", {"", ""}},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        TTempHome::WriteFile(home.SettingsPath(), c.file);
        const auto store = NewStore();
        EXPECT_EQ(store->ReadArray(QStringLiteral("P"), QStringLiteral("K"), c.length,
                                   Text(c.defaultValue)),
                  c.expected)
            << c.file << " " << c.length;
    }
}

TEST(ConfigControllerTest, IntegerAndBooleanSyntax) {
    struct TCase {
        const char* stored; // nullptr: key missing
        int coordinate;
        bool flag;
    };
    const int min = std::numeric_limits<int>::min();
    const int max = std::numeric_limits<int>::max();
    // Text that is not a whole number within int's range gives the default, 100 for a coordinate
    // and true for the flag. Hexadecimal may start with 0x, x or $, after an optional sign, and is
    // not wrapped: 0xFFFFFFFF gives 100, not -1. The flag is the same number compared with zero,
    // so -5 is true and 0x0 is false, while abc is true only through the default. Digits outside
    // ASCII are refused.
    const TCase cases[] = {
        {nullptr, 100, true},
        {"", 100, true},
        {"250", 250, true},
        {"0", 0, false},
        {"-5", -5, true},
        {"+7", 7, true},
        {" 42 ", 42, true},
        {"\"12\"", 12, true},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"x10", 16, true},
        {"X10", 16, true},
        {"$ff", 255, true},
        {"-$10", -16, true},
        {"-0x10", -16, true},
        {"0x0", 0, false},
        {"2147483647", max, true},
        {"-2147483648", min, true},
        {"0x7FFFFFFF", max, true},
        {"2147483648", 100, true},
        {"-2147483649", 100, true},
        {"0xFFFFFFFF", 100, true},
        {"99999999999999999999", 100, true},
        {"0x", 100, true},
        {"$", 100, true},
        {"-", 100, true},
        {"1.5", 100, true},
        {"12a", 100, true},
        {"0x1G", 100, true},
        {"1 2", 100, true},
        {"abc", 100, true},
        {"--1", 100, true},
        {"١٢", 100, true},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        // For nullptr no file is written at all, so the section is absent along with its keys.
        if (c.stored) {
            // Puts the same text under three keys so that one file tests both coordinates and the
            // flag, which is stored as UpdateTag.
            TTempHome::WriteFile(home.SettingsPath(), QByteArray("[Launch]\nMainWindowCoordX=") +
                                                          c.stored +
                                                          "\nMainWindowCoordY=" + c.stored +
                                                          "\nUpdateTag=" + c.stored + "\n");
        }
        const auto store = NewStore();
        const char* shown = c.stored ? c.stored : "(missing)";
        EXPECT_EQ(store->ReadMainWindowCoordX(), c.coordinate) << shown;
        EXPECT_EQ(store->ReadMainWindowCoordY(), c.coordinate) << shown;
        EXPECT_EQ(store->ReadUpdateFlag(), c.flag) << shown;
    }
}

TEST(ConfigControllerTest, IntegerAndBooleanWriters) {
    TTempHome home;
    const auto store = NewStore();
    store->WriteMainWindowCoordX(-12);
    store->WriteMainWindowCoordY(std::numeric_limits<int>::min());
    store->WriteUpdateFlag(false);
    // Keys stand in the order they were first written, and the flag is stored as the digit 0 or 1.
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              QByteArray("[Launch]\nMainWindowCoordX=-12\nMainWindowCoordY=-2147483648\n"
                         "UpdateTag=0\n"));
    EXPECT_EQ(store->ReadMainWindowCoordX(), -12);
    EXPECT_EQ(store->ReadMainWindowCoordY(), std::numeric_limits<int>::min());
    EXPECT_FALSE(store->ReadUpdateFlag());
    store->WriteUpdateFlag(true);
    EXPECT_TRUE(store->ReadUpdateFlag());
    EXPECT_TRUE(TTempHome::ReadFile(home.SettingsPath()).endsWith("UpdateTag=1\n"));
}

// Sets the process-wide decimal separator for the length of a block, and undoes it even when a
// failed ASSERT leaves the test early. The destructor goes back to the default settings, not to
// the previous separator, so an inner scope would also end the effect of an outer one.
class SeparatorScope {
public:
    explicit SeparatorScope(QChar separator) { TFormatSettings::SetDecimalSeparator(separator); }
    ~SeparatorScope() { TFormatSettings::Reset(); }
};

// Expected texts worked out by hand from the decimal expansions.
TEST(ConfigControllerTest, FloatTextInGeneralFormat) {
    struct TCase {
        double value;
        const char* comma;
    };
    // Numbers are rounded to 15 significant digits, trailing zeros are dropped, and only then is
    // the notation chosen. Plain digits serve from 0.0001 up to below 1E15. So 999999999999999.9
    // rounds up to 1E15 and takes the exponent form, while 123456789012345 stays plain. The
    // exponent has no plus sign and no leading zeros, and negative zero loses its sign.
    const TCase cases[] = {
        {0.5, "0,5"},
        {1.0, "1"},
        {5.0, "5"},
        {-2.5, "-2,5"},
        {100.0, "100"},
        {57.74, "57,74"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {123456.789, "123456,789"},
        {1e14, "100000000000000"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E15"},
        {1e15, "1E15"},
        {1.5e20, "1,5E20"},
        {-1.25e100, "-1,25E100"},
        {0.0001, "0,0001"},
        {0.000123, "0,000123"},
        {0.00001, "1E-5"},
        {-1e-10, "-1E-10"},
        {1.23456789012345678e-7, "1,23456789012346E-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {std::numeric_limits<double>::max(), "1,79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const QChar separator : {QChar(u','), QChar(u'.')}) {
        const SeparatorScope scope(separator);
        for (const TCase& c : cases) {
            QString expected = Text(c.comma);
            // The table is written with commas, and no text in it groups thousands, so swapping
            // the comma is enough to get the expected text for either separator.
            expected.replace(u',', separator);
            EXPECT_EQ(TValueSyntax::FloatToText(c.value), expected) << c.comma;
        }
    }
}

TEST(ConfigControllerTest, FloatReadWithTheLocaleSeparator) {
    struct TCase {
        const char* stored; // nullptr: key missing
        double comma;       // read with a comma separator
        double point;       // read with a full stop
    };
    // 1.0 is the default, given when the text does not parse with the current separator: "0,5" is
    // 0.5 under a comma but 1.0 under a full stop. A digit may be absent on one side of the
    // separator, but not on both. Grouping blanks, hexadecimal and overflow such as 1e400 are
    // refused, and so are INF and NAN, although FloatToText writes them.
    const TCase cases[] = {
        {nullptr, 1.0, 1.0},      {"", 1.0, 1.0},          {"0,5", 0.5, 1.0},
        {"0.5", 1.0, 0.5},        {"-2,5E-1", -0.25, 1.0}, {"1E3", 1000.0, 1000.0},
        {"1e+3", 1000.0, 1000.0}, {"+3", 3.0, 3.0},        {" 7 ", 7.0, 7.0},
        {",5", 0.5, 1.0},         {"5,", 5.0, 1.0},        {",", 1.0, 1.0},
        {"1,2,3", 1.0, 1.0},      {"1e", 1.0, 1.0},        {"e5", 1.0, 1.0},
        {"abc", 1.0, 1.0},        {"1 000", 1.0, 1.0},     {"INF", 1.0, 1.0},
        {"NAN", 1.0, 1.0},        {"0x10", 1.0, 1.0},      {"1e400", 1.0, 1.0},
    };
    for (const TCase& c : cases) {
        TTempHome home;
        if (c.stored) {
            TTempHome::WriteFile(home.SettingsPath(),
                                 QByteArray("[Group]\nTag=") + c.stored + "\n");
        }
        // One store is read under both separators, which shows that the separator is looked up at
        // each read and not fixed at construction.
        const auto store = NewStore();
        const char* shown = c.stored ? c.stored : "(missing)";
        {
            const SeparatorScope scope(u',');
            EXPECT_EQ(store->ReadTag(QStringLiteral("Group"), QStringLiteral("Tag")), c.comma)
                << shown;
        }
        {
            const SeparatorScope scope(u'.');
            EXPECT_EQ(store->ReadTag(QStringLiteral("group"), QStringLiteral("TAG")), c.point)
                << shown;
        }
    }
}

TEST(ConfigControllerTest, FloatWriteAndReadBack) {
    TTempHome home;
    const auto store = NewStore();
    const SeparatorScope scope(u',');
    store->WriteTag(QStringLiteral("Group"), QStringLiteral("Half"), 0.5);
    store->WriteTag(QStringLiteral("Group"), QStringLiteral("Big"), 1.5e20);
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()),
              QByteArray("[Group]\nHalf=0,5\nBig=1,5E20\n"));
    // Exact equality holds because both values have short decimal forms. With 15 digits not every
    // double survives: 1.0 / 3.0 is written as 0,333333333333333, which reads back as a slightly
    // different number.
    EXPECT_EQ(store->ReadTag(QStringLiteral("Group"), QStringLiteral("Half")), 0.5);
    EXPECT_EQ(store->ReadTag(QStringLiteral("Group"), QStringLiteral("Big")), 1.5e20);
}

// Two ways to refuse the write as root: a folder where the file should be, and a file where
// the program folder should be (so that the folders cannot be made at all).
class RefusedWriteTest : public testing::TestWithParam<bool> {
protected:
    // The obstacle has to stand before the store is constructed, or construction would make the
    // folders itself and the write would succeed.
    void SetUp() override {
        if (GetParam()) {
            ASSERT_TRUE(QDir().mkpath(home.SettingsPath()));
        } else {
            TTempHome::WriteFile(home.Path() + QStringLiteral("/Documents/Orlamet"), "in the way");
        }
        store = NewStore();
    }

    // Lists Documents and the folders directly in it, with paths relative to the home, for
    // comparison before and after the writes. With the file in the way the list is just
    // Documents/Orlamet.
    QStringList Entries() const {
        QStringList entries;
        QDir top(home.Path());
        for (const QFileInfo& info :
             QDir(home.Path() + QStringLiteral("/Documents"))
                 .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            entries.append(top.relativeFilePath(info.filePath()));
            if (info.isDir()) {
                for (const QFileInfo& inner :
                     QDir(info.filePath())
                         .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                    entries.append(top.relativeFilePath(inner.filePath()));
                }
            }
        }
        return entries;
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the home
    // outlives the store that works inside it.
    TTempHome home;
    std::unique_ptr<TConfigController> store;
};

TEST_P(RefusedWriteTest, ListWritesRaiseAndSingleValuesSwallow) {
    // Taken after SetUp has constructed the store, so the comparison covers the writes alone.
    const QStringList before = Entries();
    const QString message = QStringLiteral("Unable to write to ") + store->SettingsPath();
    // A try block instead of EXPECT_THROW, because the message is compared too: it must name the
    // full settings path.
    try {
        store->WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"),
                          QStringList{Text("Ток")});
        FAIL() << "the list write was not refused";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), message);
    }
    // An exception from one of these calls would end the test as failed, so simply getting past
    // them proves that they swallow the refusal.
    store->WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
    store->WriteRate(QStringLiteral("Main"), QStringLiteral("9600"));
    store->WriteMainWindowCoordX(1);
    store->WriteMainWindowCoordY(2);
    store->WriteUpdateFlag(false);
    store->WriteTag(QStringLiteral("Group"), QStringLiteral("Tag"), 2.0);
    EXPECT_EQ(Entries(), before);
    // Reads give the defaults.
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QString());
    EXPECT_EQ(store->ReadRate(QStringLiteral("Main")), QStringLiteral("9600"));
    // 1 was written above, yet the default 100 is read: a refused value does not live on in the
    // store.
    EXPECT_EQ(store->ReadMainWindowCoordX(), 100);
    EXPECT_TRUE(store->ReadUpdateFlag());
    EXPECT_EQ(store->ReadTag(QStringLiteral("Group"), QStringLiteral("Tag")), 1.0);
    EXPECT_TRUE(
        store->ReadArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), 0, QString())
            .isEmpty());
}

// The lambda gives each case a readable name in the report in place of its index. GoogleTest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedWriteTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FolderInPlaceOfFile" : "FileInPlaceOfFolder";
                         });

// A value the file cannot hold is refused like a write the system refuses.
TEST(ConfigControllerTest, LineBreakInAListIsRefused) {
    TTempHome home;
    const auto store = NewStore();
    // Gives the file a known content first, so the last check can show that neither refused write
    // changed it.
    store->WritePort(QStringLiteral("Main"), QStringLiteral("COM3"));
    EXPECT_THROW(store->WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"),
                                   QStringList{QStringLiteral("a\nb")}),
                 TException);
    // Written as it stands, this value would end its line and open a section named Other. As a
    // single-value write it is dropped without an exception, and the port stays COM3.
    store->WritePort(QStringLiteral("Main"), QStringLiteral("COM4\n[Other]"));
    EXPECT_EQ(TTempHome::ReadFile(home.SettingsPath()), QByteArray("[Main]\nPort=COM3\n"));
}

} // namespace
