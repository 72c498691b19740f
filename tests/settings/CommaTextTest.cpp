/*
 * Checks how a list of texts becomes one line in the settings file and comes back. CommaText and
 * SplitCommaText are the plain writer and reader; ListValue adds an outer pair of quotes where the
 * file's own unquoting would spoil the text, and ListItems splits and trims. The later tests join
 * the steps, first in memory through Unquote and then through a real file, and expect each list
 * back with its items trimmed.
 */
#include "platform/IniFile.h"
#include "settings/ConfigController.h"
#include "settings/ValueSyntax.h"

#include "tests/settings/TempHome.h"

#include <gtest/gtest.h>

namespace {

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QStringList List(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items) {
        list.append(Text(item));
    }
    return list;
}

// What a list should look like after a read, since reading trims the items. QString::trimmed
// agrees with TrimItem for the plain spaces used in these lists, but not for every character: it
// would also cut a no-break space.
QStringList Trimmed(const QStringList& items) {
    QStringList result;
    for (const QString& item : items) {
        result.append(item.trimmed());
    }
    return result;
}

TEST(CommaTextTest, Writer) {
    struct TCase {
        QStringList items;
        const char* expected;
    };
    // An item is quoted only if it holds a comma or a double quote, and quotes inside it are
    // doubled. The one exception is a list of a single empty item, written as a pair of quotes,
    // because an empty text already means an empty list. Two empty items need no quotes, as the
    // comma alone tells them apart.
    const TCase cases[] = {
        {List({}), ""},
        {List({""}), "\"\""},
        {List({"Ток", "Полная мощность"}), "Ток,Полная мощность"},
        {List({"Коэф. мощности"}), "Коэф. мощности"},
        {List({" a ", "b c"}), " a ,b c"},
        {List({"", ""}), ","},
        {List({"a", "", "b", ""}), "a,,b,"},
        {List({"a,b"}), "\"a,b\""},
        {List({"say \"hi\""}), "\"say \"\"hi\"\"\""},
        {List({"\""}), "\"\"\"\""},
        {List({"a,b", "c"}), "\"a,b\",c"},
        {List({"a", "c,d"}), "a,\"c,d\""},
        {List({"'a'", "b"}), "'a',b"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TValueSyntax::CommaText(c.items), Text(c.expected)) << c.expected;
    }
}

TEST(CommaTextTest, Reader) {
    struct TCase {
        const char* text;
        QStringList expected;
    };
    // A double quote opens a quoted item only as the item's first character; in a\"b,c it is plain
    // text. In \"ab\"\"c the doubled quote does not close the item, so there is no closing quote:
    // the rest, ab\"\"c, loses its last character and keeps both quotes.
    const TCase cases[] = {
        {"", List({})},
        {"a", List({"a"})},
        {"Ток,Полная мощность", List({"Ток", "Полная мощность"})},
        {" a , b ", List({" a ", " b "})},
        {",", List({"", ""})},
        {"a,", List({"a", ""})},
        {",a", List({"", "a"})},
        {"a,,b", List({"a", "", "b"})},
        {"a\"b,c", List({"a\"b", "c"})},
        {"\"a,b\",c", List({"a,b", "c"})},
        {"\"say \"\"hi\"\"\"", List({"say \"hi\""})},
        {"\"\"", List({""})},
        {"\"\"\"\"", List({"\""})},
        // After a closing quote anything but a comma begins the next item at once.
        {"\"a\"b,c", List({"a", "b", "c"})},
        {"\"a\" ,b", List({"a", " ", "b"})},
        {"\"a\"\"b\"c", List({"a\"b", "c"})},
        {"\"a\",", List({"a", ""})},
        // Without a closing quote: the rest without its last character, and the end.
        {"\"abc", List({"ab"})},
        {"x,\"abc,d", List({"x", "abc,"})},
        {"\"ab\"\"c", List({"ab\"\""})},
        {"\"a", List({""})},
        {"\"", List({""})},
        {"a,\"", List({"a", ""})},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TValueSyntax::SplitCommaText(Text(c.text)), c.expected) << c.text;
    }
}

// Only the ends are trimmed, so the space inside x y stays.
TEST(CommaTextTest, ListItemsAreTrimmedOfCodesUpTo32) {
    EXPECT_EQ(TValueSyntax::ListItems(Text(" Ток ,\tПолная мощность\x01 , \x1f x y \x20")),
              List({"Ток", "Полная мощность", "x y"}));
    // Code 127 is a control character too, but lies above 32 and is kept, along with the spaces it
    // encloses.
    EXPECT_EQ(TValueSyntax::TrimItem(QStringLiteral("\x7f a \x7f")), QStringLiteral("\x7f a \x7f"));
    // A no-break space, code 160, is not trimmed either, though Qt's own trimming would take it.
    EXPECT_EQ(TValueSyntax::TrimItem(QString(QChar(0xA0)) + u'a'), QString(QChar(0xA0)) + u'a');
}

// The stored form: the plain comma text wherever the read gives it back, and one more pair of
// double quotes, which the read strips, where it would not.
TEST(CommaTextTest, StoredValueAndItsReadBack) {
    struct TCase {
        QStringList items;
        const char* stored;
    };
    // The extra pair depends on the whole text, not on single items. A text that starts with a
    // quote but ends in c, as in \"a,b\",c, is stored as it is, since nothing would be stripped.
    // Single quotes count as well: 'a,b' looks quoted although the marks belong to two different
    // items. A lone space is wrapped because it would otherwise be lost with the blanks around the
    // value.
    const TCase cases[] = {
        {List({}), ""},
        {List({"Напряжение", "Полная мощность", "Коэф. мощности"}),
         "Напряжение,Полная мощность,Коэф. мощности"},
        {List({"a", "", "b"}), "a,,b"},
        {List({"", ""}), ","},
        {List({"a,b", "c"}), "\"a,b\",c"},
        {List({"a", "c,d"}), "a,\"c,d\""},
        {List({"\"x\"", "y"}), "\"\"\"x\"\"\",y"},
        {List({"a,b", "c,d"}), "\"\"a,b\",\"c,d\"\""},
        {List({"a,b"}), "\"\"a,b\"\""},
        {List({"\""}), "\"\"\"\"\"\""},
        {List({""}), "\"\"\"\""},
        {List({" "}), "\" \""},
        {List({"'a", "b'"}), "\"'a,b'\""},
        {List({"'x'"}), "\"'x'\""},
        {List({"'a", "b"}), "'a,b"},
    };
    for (const TCase& c : cases) {
        // Take the single item a,b: its comma text is \"a,b\", and stripping that pair on reading
        // would leave a,b, two items. With one more pair stored, the strip gives back \"a,b\",
        // which splits into the one item.
        const QString stored = TValueSyntax::ListValue(c.items);
        EXPECT_EQ(stored, Text(c.stored)) << c.stored;
        EXPECT_EQ(TValueSyntax::ListItems(TIniFile::Unquote(stored)), Trimmed(c.items)) << c.stored;
    }
}

// The same lists through the file itself.
TEST(CommaTextTest, ListsComeBackThroughTheFile) {
    const QStringList lists[] = {
        List({}),
        List({""}),
        List({"", ""}),
        List({" "}),
        List({"Ток", "Полная мощность"}),
        List({" Ток ", " Полная мощность "}),
        List({"a,b", "c,d"}),
        List({"a,b"}),
        List({"say \"hi\"", "", "x,y"}),
        List({"\""}),
        List({"'a", "b'"}),
        List({"'", "'"}),
        List({"a", "", ""}),
    };
    TTempHome home;
    // One store and one key serve all the lists, so each write has to replace what the list before
    // it left behind.
    TConfigController store(QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                            QStringLiteral("/Settings.txt"));
    for (const QStringList& list : lists) {
        store.WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), list);
        // Length 0 and an empty default add nothing, so the result is what the file holds.
        EXPECT_EQ(
            store.ReadArray(QStringLiteral("Parameters"), QStringLiteral("Modes"), 0, QString()),
            Trimmed(list))
            << TValueSyntax::ListValue(list).toStdString();
    }
}

} // namespace
