#include "platform/OutsideText.h"

#include <gtest/gtest.h>

namespace {

// What a quoted text becomes: whatever would break the one line, or draw something other than
// the file holds, is spelled out; the rest, Cyrillic, a path's separators and a character beyond
// the BMP among them, stays as written.
TEST(OutsideTextTest, EveryCharacterThatWouldBreakTheLineIsSpelledOutAndNothingElse) {
    struct TCase {
        QString in;
        QString out;
    };
    const TCase cases[] = {
        {QStringLiteral("broker.lab"), QStringLiteral("broker.lab")},
        {QStringLiteral("стенд-1/ttyUSB0"), QStringLiteral("стенд-1/ttyUSB0")},
        {QStringLiteral("C:\\Users\\lab"), QStringLiteral("C:\\Users\\lab")},
        {QStringLiteral("host\nЗапись в /tmp/x.csv"), QStringLiteral("host\\nЗапись в /tmp/x.csv")},
        {QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("\\x00x")},
        {QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1b[31mred")},
        {QStringLiteral("del\x7f"), QStringLiteral("del\\x7f")},
        {QString(QChar(0x85)), QStringLiteral("\\x85")},
        {QString(QChar(0x2028)) + QChar(0x202E), QStringLiteral("\\u2028\\u202e")},
        {QString(QChar(0xFFFF)), QStringLiteral("\\uffff")},
        {QString(QChar(0xD800)) + QStringLiteral("z"), QStringLiteral("\\ud800z")},
        {QString::fromUcs4(U"\U0001F600"), QString::fromUcs4(U"\U0001F600")},
        {QString(), QString()},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TOutsideText::Escaped(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(TOutsideText::NeedsEscape(c.in), c.in != c.out) << c.in.toStdString();
        // Escaping what is escaped changes nothing: a line quoted twice reads as once.
        EXPECT_EQ(TOutsideText::Escaped(c.out), c.out) << c.in.toStdString();
    }
}

// A quoted text past the limit is cut there, never inside a surrogate pair, and says how long it
// really was; up to the limit it is the escaped text itself.
TEST(OutsideTextTest, AQuotedTextIsCutAtTheLimitWithItsTrueLength) {
    const int limit = TOutsideText::shownLimit;
    const QString smile = QString::fromUcs4(U"\U0001F600");
    struct TCase {
        const char* name;
        QString in;
        QString shortened;
    };
    const TCase cases[] = {
        {"short", QStringLiteral("gw"), QStringLiteral("gw")},
        {"at the limit", QString(limit, u'a'), QString(limit, u'a')},
        {"one past", QString(limit + 1, u'a'),
         QString(limit, u'a') + QStringLiteral("… (всего символов: %1)").arg(limit + 1)},
        {"a pair across the limit", QString(limit - 1, u'a') + smile + QStringLiteral("b"),
         QString(limit - 1, u'a') + QStringLiteral("… (всего символов: %1)").arg(limit + 2)},
        {"escaped within the head", QStringLiteral("\n") + QString(limit, u'a'),
         QStringLiteral("\\n") + QString(limit - 1, u'a') +
             QStringLiteral("… (всего символов: %1)").arg(limit + 1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TOutsideText::Shortened(c.in), c.shortened);
        const QString quoted = TOutsideText::Quoted(c.in);
        const qsizetype note = c.shortened.indexOf(QStringLiteral(" (всего"));
        EXPECT_EQ(quoted, note < 0 ? QStringLiteral("«%1»").arg(c.shortened)
                                   : QStringLiteral("«%1»").arg(c.shortened.left(note)) +
                                         c.shortened.mid(note));
    }
}

// No character of the Basic Multilingual Plane, alone, leaves a control character behind.
TEST(OutsideTextTest, NoSingleCharacterLeavesAControlCharacterBehind) {
    for (uint code = 0; code <= 0xFFFF; ++code) {
        const QString escaped = TOutsideText::Escaped(QString(QChar(static_cast<char16_t>(code))));
        for (const QChar c : escaped) {
            ASSERT_FALSE(c.category() == QChar::Other_Control || c == QChar(0x2028) ||
                         c == QChar(0x2029))
                << code;
        }
    }
}

} // namespace
