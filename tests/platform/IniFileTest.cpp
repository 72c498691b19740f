/*
 * Checks how settings text is read, edited, decoded and stored. The first tests work on strings
 * alone: ValueIn looks a key up, and TextWithValue returns the whole text with one key changed, or
 * nothing when the result could not be read back. The next ones check the decoding of bytes, with
 * the system's converter as the reference for Windows-1251. The last ones use a file in a
 * temporary folder, where ReadString and WriteString join these steps and a refused write becomes
 * a TException.
 */
#include "platform/IniFile.h"
#include "platform/Exception.h"

#include "tests/support/SystemCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// The system's converter, an encoder written by other hands than ours.
QByteArray Iconv(const QByteArray& input, const char* to, const char* from) {
    return SystemConvert(input, to, from);
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct TReadCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it has to be
    // unique there and made of letters and digits.
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // nullptr: the default
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const TReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReadTest : public testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, ValueOrDefault) {
    const TReadCase& c = GetParam();
    // No case stores this text, so getting it back can only mean that the key was not found.
    const QString defaultValue = QStringLiteral("<default>");
    // A null pointer must not go through Text, which would make an empty string of it. A missing
    // key would then look the same as one that is present but empty, and the two have different
    // results: "Port" missing gives the default, "Rate=" gives "".
    const QString expected = c.expected ? Text(c.expected) : defaultValue;
    EXPECT_EQ(TIniFile::ValueIn(Text(c.text), Text(c.section), Text(c.key), defaultValue),
              expected);
}

// Blanks go first, then one matching pair of quotes: ` " a " ` becomes `" a "` and then ` a `,
// with the inner blanks kept. The first section of the name is the only one searched, so a key
// that stands only in a second [Main] is not found. A line such as "[Other" without its bracket
// does not end the section before it, and Port=COM1 below it still belongs to [Main]. A section's
// name runs to the last bracket: "[a]b]" is "a]b".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    testing::Values(
        TReadCase{"Plain", "[Main]\nPort=COM3\n", "Main", "Port", "COM3"},
        TReadCase{"MissingFileText", "", "Main", "Port", nullptr},
        TReadCase{"MissingSection", "[Other]\nPort=COM3\n", "Main", "Port", nullptr},
        TReadCase{"MissingKey", "[Main]\nRate=9600\n", "Main", "Port", nullptr},
        TReadCase{"PresentButEmpty", "[Main]\nRate=\n", "Main", "Rate", ""},
        TReadCase{"OnlyBlanks", "[Main]\nRate=  \t \n", "Main", "Rate", ""},
        TReadCase{"BlanksAround", "[Main]\nPort=  COM3 \t\n", "Main", "Port", "COM3"},
        TReadCase{"BlanksInside", "[Main]\nPort=a  b\n", "Main", "Port", "a  b"},
        TReadCase{"DoubleQuotes", "[Main]\nPort=\"COM3\"\n", "Main", "Port", "COM3"},
        TReadCase{"SingleQuotes", "[Main]\nPort='COM3'\n", "Main", "Port", "COM3"},
        TReadCase{"QuotesKeepInnerBlanks", "[Main]\nPort= \" a \" \n", "Main", "Port", " a "},
        TReadCase{"OnlyOnePairGoes", "[Main]\nPort=\"\"a\"\"\n", "Main", "Port", "\"a\""},
        TReadCase{"MismatchedQuotes", "[Main]\nPort=\"a'\n", "Main", "Port", "\"a'"},
        TReadCase{"LeadingQuoteOnly", "[Main]\nPort=\"a\n", "Main", "Port", "\"a"},
        TReadCase{"LoneQuote", "[Main]\nPort=\"\n", "Main", "Port", "\""},
        TReadCase{"EmptyQuotes", "[Main]\nPort=\"\"\n", "Main", "Port", ""},
        TReadCase{"EqualsInValue", "[Main]\nPort=a=b\n", "Main", "Port", "a=b"},
        TReadCase{"LowerCaseNames", "[Main]\nPort=COM3\n", "main", "port", "COM3"},
        TReadCase{"UpperCaseFile", "[MAIN]\nPORT=COM3\n", "Main", "Port", "COM3"},
        TReadCase{"CyrillicCase", "[ПАРАМЕТРЫ]\nРЕЖИМ=1\n", "Параметры", "режим", "1"},
        TReadCase{"BlanksAroundNames", "  [ Main ]  \n\t Port \t= COM3\n", "Main", "Port", "COM3"},
        TReadCase{"CrLf", "[Main]\r\nPort=COM3\r\nRate=\r\n", "Main", "Port", "COM3"},
        TReadCase{"CrLfEmpty", "[Main]\r\nPort=COM3\r\nRate=\r\n", "Main", "Rate", ""},
        TReadCase{"NoFinalLineBreak", "[Main]\nPort=COM3", "Main", "Port", "COM3"},
        TReadCase{"KeyBeforeAnySection", "Port=COM1\n[Main]\n", "Main", "Port", nullptr},
        TReadCase{"KeyInNextSection", "[Main]\n[Other]\nPort=COM1\n", "Main", "Port", nullptr},
        TReadCase{"FirstSectionOnly", "[Main]\nRate=1\n[Main]\nPort=COM2\n", "Main", "Port",
                  nullptr},
        TReadCase{"FirstKeyWins", "[Main]\nPort=A\nPORT=B\n", "Main", "Port", "A"},
        TReadCase{"SemicolonComment", "[Main]\n;Port=COM1\n", "Main", "Port", nullptr},
        TReadCase{"HashComment", "[Main]\n#Port=COM1\n", "Main", "Port", nullptr},
        TReadCase{"UnclosedHeaderIsNoSection", "[Main]\n[Other\nPort=COM1\n", "Main", "Port",
                  "COM1"},
        TReadCase{"LineWithoutEquals", "[Main]\nPort\n", "Main", "Port", nullptr},
        TReadCase{"CommaInKeyName", "[Parameters]\nI0,5=7\n", "Parameters", "I0,5", "7"},
        TReadCase{"BracketInSectionName", "[a]b]\nk=v\n", "a]b", "k", "v"}),
    [](const testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.name); });

struct TWriteCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
    // The whole text after the write, so a change to any other line fails the case too.
    const char* expected;
};

void PrintTo(const TWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWriteTest : public testing::TestWithParam<TWriteCase> {};

// Every line but the written one comes back byte for byte.
TEST_P(IniWriteTest, OnlyTheWrittenKeyChanges) {
    const TWriteCase& c = GetParam();
    const std::optional<QString> written =
        TIniFile::TextWithValue(Text(c.text), Text(c.section), Text(c.key), Text(c.value));
    // No value means that the write was refused. The test stops here then, as the checks below
    // would only compare an empty text.
    ASSERT_TRUE(written.has_value());
    const QString text = written.value_or(QString());
    EXPECT_EQ(text, Text(c.expected));
    // Reading takes one pair of quotes off, so the value is compared without them: "a,b" is stored
    // with its quotes and comes back as a,b.
    EXPECT_EQ(TIniFile::ValueIn(text, Text(c.section), Text(c.key), QString()),
              TIniFile::Unquote(Text(c.value)));
}

// A replaced line keeps the file's spelling of the key but loses its blanks: "  port = COM1 "
// becomes "port=COM3". A new key goes after the last line of its section that is not blank, and a
// new section goes to the end. New lines take the line break the file uses. A final "\r" with no
// "\n" is part of its line: "Rate=1\r" is closed with "\r\n", because a bare "\n" would join that
// "\r" into a line break and the line would lose a character.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Values(
        TWriteCase{"NewFile", "", "Main", "Port", "COM3", "[Main]\nPort=COM3\n"},
        TWriteCase{"ReplaceInPlace", "[Main]\nPort=COM1\nRate=9600\n", "Main", "Port", "COM3",
                   "[Main]\nPort=COM3\nRate=9600\n"},
        TWriteCase{"ReplaceKeepsFileSpelling", "[main]\n  port = COM1 \n", "Main", "Port", "COM3",
                   "[main]\nport=COM3\n"},
        TWriteCase{"ReplaceWithEmpty", "[Main]\nRate=9600\n", "Main", "Rate", "",
                   "[Main]\nRate=\n"},
        TWriteCase{"KeyAtEndOfSection", "[Main]\nPort=COM3\n[Parameters]\nModes=Ток\n", "Main",
                   "Rate", "9600", "[Main]\nPort=COM3\nRate=9600\n[Parameters]\nModes=Ток\n"},
        TWriteCase{"KeyBeforeBlankLines", "[Main]\nPort=COM3\n\n\n[Launch]\n", "Main", "Rate",
                   "9600", "[Main]\nPort=COM3\nRate=9600\n\n\n[Launch]\n"},
        TWriteCase{"KeyIntoEmptySection", "[Main]\n\n[Launch]\n", "main", "Rate", "1",
                   "[Main]\nRate=1\n\n[Launch]\n"},
        TWriteCase{"SectionAtEnd", "[Main]\nPort=COM3\n", "Parameters", "Modes", "Ток",
                   "[Main]\nPort=COM3\n[Parameters]\nModes=Ток\n"},
        TWriteCase{"SectionAfterLastLineWithoutBreak", "[Main]\nPort=COM3", "Launch", "Error", "5",
                   "[Main]\nPort=COM3\n[Launch]\nError=5\n"},
        TWriteCase{"KeyAfterLastLineWithoutBreak", "[Main]\nPort=COM3", "Main", "Rate", "9600",
                   "[Main]\nPort=COM3\nRate=9600\n"},
        TWriteCase{"LastLineEndingInCarriageReturn", "[Main]\nRate=1\r", "Main", "Port", "COM3",
                   "[Main]\nRate=1\r\r\nPort=COM3\n"},
        TWriteCase{"NewSectionAfterCarriageReturn", "[Main]\nRate=1\r", "Launch", "Error", "5",
                   "[Main]\nRate=1\r\r\n[Launch]\nError=5\n"},
        TWriteCase{"CrLfKept", "[Main]\r\nPort=COM1\r\n", "Main", "Rate", "9600",
                   "[Main]\r\nPort=COM1\r\nRate=9600\r\n"},
        TWriteCase{"CrLfNewSection", "[Main]\r\nPort=COM1\r\n", "Launch", "Error", "5",
                   "[Main]\r\nPort=COM1\r\n[Launch]\r\nError=5\r\n"},
        TWriteCase{"FirstOfRepeatedSections", "[Main]\nA=1\n[X]\n[Main]\nPort=B\n", "Main", "Port",
                   "C", "[Main]\nA=1\nPort=C\n[X]\n[Main]\nPort=B\n"},
        TWriteCase{"HandEdited",
                   "; kept by hand\n\n  [ main ]  \n  port = COM7  \n# the rate\nrate =  4800 \n"
                   "junk line\n\n[Parameters]\n Modes = Ток , Напряжение\n",
                   "Main", "Rate", "19200",
                   "; kept by hand\n\n  [ main ]  \n  port = COM7  \n# the rate\nrate=19200\n"
                   "junk line\n\n[Parameters]\n Modes = Ток , Напряжение\n"},
        TWriteCase{"KeyBeforeSectionStaysApart", "Port=X\n", "Main", "Port", "COM3",
                   "Port=X\n[Main]\nPort=COM3\n"},
        TWriteCase{"QuotedValueStoredAsGiven", "", "Main", "Port", "\"a,b\"",
                   "[Main]\nPort=\"a,b\"\n"}),
    [](const testing::TestParamInfo<TWriteCase>& info) { return std::string(info.param.name); });

struct TRefusedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

void PrintTo(const TRefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class IniRefusedTest : public testing::TestWithParam<TRefusedCase> {};

// What a line cannot hold is refused rather than written in a form that reads back otherwise.
TEST_P(IniRefusedTest, NothingWritten) {
    const TRefusedCase& c = GetParam();
    // The text already has a [Main] and is otherwise empty, so nothing but the name or value given
    // can be the cause of the refusal.
    EXPECT_FALSE(TIniFile::TextWithValue(QStringLiteral("[Main]\n"), Text(c.section), Text(c.key),
                                         Text(c.value))
                     .has_value());
}

// Each of these would read back as something else. Key "a=b" with value "a" makes the line
// "a=b=a", which is key "a" with value "b=a". The "\r" at the end of "a\r" would merge with the
// line feed after it. ";Port=a" is a comment, and a key of blanks has no name left once they are
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusedTest,
    testing::Values(TRefusedCase{"LineFeedInValue", "Main", "Port", "a\nb"},
                    TRefusedCase{"CarriageReturnInValue", "Main", "Port", "a\r"},
                    TRefusedCase{"LineBreakInSection", "Ma\nin", "Port", "a"},
                    TRefusedCase{"LineBreakInKey", "Main", "Po\nrt", "a"},
                    TRefusedCase{"EqualsInKey", "Main", "a=b", "a"},
                    TRefusedCase{"EmptyKey", "Main", "", "a"},
                    TRefusedCase{"BlankKey", "Main", "  ", "a"},
                    TRefusedCase{"KeyLikeComment", "Main", ";Port", "a"},
                    TRefusedCase{"KeyLikeHashComment", "Main", "#Port", "a"},
                    TRefusedCase{"KeyLikeSection", "Main", "[Port]", "a"}),
    [](const testing::TestParamInfo<TRefusedCase>& info) { return std::string(info.param.name); });

// Half a surrogate pair has no UTF-8 form, so it could not come back as written.
TEST(IniFileTest, HalfSurrogatePairIsRefused) {
    // The two halves of U+1F600 are 0xD83D and 0xDE00. Here the first stands at the end of a
    // string and the second at the start of one, so neither has its partner.
    const QString high = QStringLiteral("a") + QChar(0xD83D);
    const QString low = QChar(0xDE00) + QStringLiteral("a");
    const QString whole = QString::fromUtf8("a😀");
    const QString main = QStringLiteral("Main");
    const QString port = QStringLiteral("Port");
    struct TCase {
        QString section;
        QString key;
        QString value;
        bool held;
    };
    // A half is tried in the section, the key and the value in turn. The last case puts the whole
    // pair in all three, so a rule that refused surrogates altogether would fail.
    const TCase cases[] = {
        {main, port, whole, true},  {main, port, high, false}, {main, port, low, false},
        {main, high, whole, false}, {low, port, whole, false}, {whole, whole, whole, true},
    };
    for (const TCase& c : cases) {
        const std::optional<QString> written =
            TIniFile::TextWithValue(QString(), c.section, c.key, c.value);
        EXPECT_EQ(written.has_value(), c.held);
        if (written) {
            // Goes through bytes, as a file would: a lone half would be replaced in the encoding
            // and the texts would differ.
            EXPECT_EQ(TIniFile::DecodeText(written->toUtf8()), *written);
        }
    }
}

TEST(IniFileTest, LongValuesAreCutTo2047Characters) {
    struct TCase {
        QString stored;
        QString expected;
    };
    // One character on the screen but two UTF-16 units, and the limit counts units.
    const QString smile = QString::fromUtf8("😀");
    // 2046 letters and the pair make 2048 units. A cut at 2047 would leave the first half of the
    // pair, so the result is the 2046 letters alone. With 2045 letters the total is exactly 2047
    // and the pair stays. The quoted value is 2049 units long as stored, but 2047 once its quotes
    // are gone, so it loses nothing.
    const TCase cases[] = {
        {QString(2047, u'a'), QString(2047, u'a')},
        {QString(2048, u'a'), QString(2047, u'a')},
        {QString(3000, u'ж'), QString(2047, u'ж')},
        // The cut is taken after the quotes go.
        {u'"' + QString(2047, u'b') + u'"', QString(2047, u'b')},
        // A pair that the cut would split goes whole.
        {QString(2046, u'c') + smile, QString(2046, u'c')},
        {QString(2045, u'c') + smile, QString(2045, u'c') + smile},
    };
    for (const TCase& c : cases) {
        // The line is put together by hand, so the limit is checked in reading alone, whatever a
        // write would do with so long a value.
        const QString text = QStringLiteral("[Main]\nPort=") + c.stored + u'\n';
        EXPECT_EQ(
            TIniFile::ValueIn(text, QStringLiteral("Main"), QStringLiteral("Port"), QString()),
            c.expected)
            << c.stored.size();
    }
}

TEST(IniFileTest, Utf8Validity) {
    struct TCase {
        QByteArray bytes;
        bool valid;
    };
    // The valid cases include the highest code point, and the invalid ones begin just above it. In
    // the Windows-1251 text 0xCD announces a sequence of two bytes, but 0xE0 after it is no
    // continuation byte; this is how such a file is told from UTF-8.
    const TCase cases[] = {
        {QByteArray(), true},
        {QByteArray("plain ascii"), true},
        {QString::fromUtf8("Напряжение").toUtf8(), true},
        {QByteArray("\xF0\x9F\x98\x80"), true},                          // U+1F600
        {QByteArray("\xF4\x8F\xBF\xBF"), true},                          // U+10FFFF
        {QByteArray("\xEF\xBF\xBF"), true},                              // U+FFFF
        {QByteArray("\xC0\xAF"), false},                                 // overlong
        {QByteArray("\xE0\x80\xAF"), false},                             // overlong
        {QByteArray("\xF0\x80\x80\xAF"), false},                         // overlong
        {QByteArray("\xED\xA0\x80"), false},                             // surrogate
        {QByteArray("\xF4\x90\x80\x80"), false},                         // above U+10FFFF
        {QByteArray("\xD0"), false},                                     // cut short
        {QByteArray("\xE2\x82"), false},                                 // cut short
        {QByteArray("\x80"), false},                                     // lone continuation
        {QByteArray("\xFF"), false},                                     // never in UTF-8
        {QByteArray("\xCD\xE0\xEF\xF0\xFF\xE6\xE5\xED\xE8\xE5"), false}, // Windows-1251 text
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TIniFile::IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
        // Qt's decoder agrees wherever it takes a position.
        if (c.valid) {
            // The same bytes coming back show that the decoder replaced nothing. The invalid cases
            // are not compared, because Qt puts U+FFFD for what it cannot read.
            EXPECT_EQ(QString::fromUtf8(c.bytes).toUtf8(), c.bytes);
        }
    }
}

TEST(IniFileTest, Windows1251MatchesIconv) {
    for (int code = 0; code < 256; ++code) {
        // One byte at a time, so a byte that cannot be converted does not spoil the result for its
        // neighbours.
        const QByteArray byte(1, static_cast<char>(code));
        const QByteArray utf8 = Iconv(byte, "UTF-8", "CP1251");
        // The converter gives nothing for a byte it has no character for. Byte 0 does not end up
        // here: an array holding one zero byte has size 1 and is not empty.
        if (utf8.isEmpty()) {
            // 0x98 is unassigned; it stands for itself, as browsers read it.
            EXPECT_EQ(code, 0x98);
            EXPECT_EQ(TIniFile::DecodeWindows1251(byte), QString(QChar(0x98)));
            continue;
        }
        EXPECT_EQ(TIniFile::DecodeWindows1251(byte), QString::fromUtf8(utf8)) << code;
    }
}

TEST(IniFileTest, DecodingPicksTheEncoding) {
    const QString names = QString::fromUtf8("Напряжение,Ток");
    struct TCase {
        QByteArray bytes;
        QString expected;
    };
    // The last case adds 0xB9, a continuation byte with no lead. That makes the whole text invalid
    // as UTF-8, so the Cyrillic letters before it are read as two Windows-1251 characters each.
    // Names used here must not contain the byte 0x98 in UTF-8, as a capital И does (0xD0 0x98),
    // since the system's converter has no character for it.
    const TCase cases[] = {
        {names.toUtf8(), names},
        {"\xEF\xBB\xBF" + names.toUtf8(), names},
        {Iconv(names.toUtf8(), "CP1251", "UTF-8"), names},
        // Valid UTF-8 but for one byte: the whole file is Windows-1251.
        {names.toUtf8() + "\xB9",
         QString::fromUtf8(Iconv(names.toUtf8() + "\xB9", "UTF-8", "CP1251"))},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TIniFile::DecodeText(c.bytes), c.expected) << c.bytes.toHex().toStdString();
    }
}

// Gives each test a temporary folder of its own and a TIniFile for a path in it where no file
// exists yet. Tests put raw bytes there with Store and look at the outcome with Bytes and
// FolderEntries, past the class under test.
class IniFileOnDiskTest : public testing::Test {
protected:
    QByteArray Bytes() const {
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // The file is closed when the function returns, so the bytes are there for the next read. A
    // failed ASSERT leaves only this function; the test that called it goes on.
    void Store(const QByteArray& bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QStringList FolderEntries() const {
        // Hidden entries are listed too, so a temporary file left by a write would be seen even if
        // its name began with a dot.
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The order of these members matters: path is built from folder and ini from path, and members
    // are initialized in the order they are declared. The folder is removed last, after ini is
    // gone.
    QTemporaryDir folder;
    QString path = folder.path() + QStringLiteral("/Settings.txt");
    TIniFile ini{path};
};

TEST_F(IniFileOnDiskTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Reading must not create the file; only the first write does.
    EXPECT_FALSE(QFileInfo::exists(path));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("COM3"));
    ini.WriteString(QStringLiteral("Parameters"), QStringLiteral("Modes"),
                    QString::fromUtf8("Напряжение,Ток"));
    // The second write finds the first one's section in the file and adds its own below it.
    EXPECT_EQ(Bytes(), QByteArray("[Main]\nPort=COM3\n[Parameters]\nModes=") +
                           QString::fromUtf8("Напряжение,Ток").toUtf8() + "\n");
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Settings.txt")});
}

TEST_F(IniFileOnDiskTest, Windows1251FileIsRewrittenAsUtf8) {
    const QString text =
        QString::fromUtf8("[Parameters]\r\nModes=Напряжение,Полная мощность\r\n; комментарий\r\n");
    // Stored after ini was made, so the read below has to take the text from the disk at the time
    // of the call.
    Store(Iconv(text.toUtf8(), "CP1251", "UTF-8"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Parameters"), QStringLiteral("Modes"), QString()),
              QString::fromUtf8("Напряжение,Полная мощность"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("COM3"));
    // The whole file changes its encoding, the comment line included. New UTF-8 bytes beside old
    // Windows-1251 ones would make the file invalid as UTF-8 at the next read. The added section
    // takes the file's "\r\n".
    EXPECT_EQ(Bytes(), (text + QStringLiteral("[Main]\r\nPort=COM3\r\n")).toUtf8());
}

TEST_F(IniFileOnDiskTest, ByteOrderMarkIsReadAndNotWritten) {
    Store("\xEF\xBB\xBF[Main]\nPort=COM1\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Port"), QString()),
              QStringLiteral("COM1"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("COM2"));
    EXPECT_EQ(Bytes(), QByteArray("[Main]\nPort=COM2\n"));
}

// Tests run as root, so a folder in place of the file is what refuses the write.
TEST_F(IniFileOnDiskTest, RefusedWriteRaisesAndLeavesTheFolder) {
    // The entry inside shows afterwards that the folder was neither emptied nor replaced.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    // Reading from something that is no file gives the default, as for a missing file, and does
    // not raise.
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Main"), QStringLiteral("Rate"), QStringLiteral("9600")),
        QStringLiteral("9600"));
    // Caught by hand because the message is checked as well: it has to name the path that could
    // not be written.
    try {
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("COM3"));
        FAIL() << "the write was not refused";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to write to ") + path);
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("inside")});
    // A refused write must not leave a temporary file beside the target either.
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Settings.txt")});
}

TEST_F(IniFileOnDiskTest, UnwritableValueRaisesAndLeavesTheFile) {
    Store("[Main]\nPort=COM1\n");
    // Written as given, this value would end its line and start a section named Evil. The refusal
    // comes out of WriteString as an exception, so the caller cannot take the value for stored.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Main"), QStringLiteral("Port"),
                                 QStringLiteral("COM3\n[Evil]")),
                 TException);
    EXPECT_EQ(Bytes(), QByteArray("[Main]\nPort=COM1\n"));
}

TEST_F(IniFileOnDiskTest, MissingFolderRefusesTheWrite) {
    TIniFile lost(folder.path() + QStringLiteral("/no/such/Settings.txt"));
    EXPECT_THROW(
        lost.WriteString(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("COM3")),
        TException);
    // The missing folders are not made on the way: even "no", the first of them, must not be there
    // after the refusal.
    EXPECT_TRUE(FolderEntries().isEmpty());
}

} // namespace
