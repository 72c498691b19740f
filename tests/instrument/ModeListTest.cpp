/*
 * Pins down the mode list: its names, units and order, the lookups by name and by index, and the
 * message of the TException that a failed lookup raises. A freshly built list and the shared
 * catalogue are held against the same table, and the failing names and indexes run as
 * parameterized cases.
 */
#include "instrument/ModeList.h"
#include "platform/Exception.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

struct TEntryCase {
    int position;
    const char16_t* name;
    const char16_t* unit;
};

const TEntryCase entries[] = {
    {0, u"Напряжение", u"V"},        {1, u"Ток", u"A"},
    {2, u"Активная мощность", u"W"}, {3, u"Полная мощность", u"V\u2022A"},
    {4, u"Коэф. мощности", u""},
};

TEST(ModeList, HoldsTheFiveQuantitiesInOrder) {
    const TModeList fresh;
    for (const TModeList* list : {&fresh, &TModeList::Catalogue()}) {
        // Must stop the test on a mismatch, because the loop below indexes modes by every position
        // in the table.
        ASSERT_EQ(list->modes.size(), std::size(entries));
        for (const auto& entry : entries) {
            SCOPED_TRACE(entry.position);
            const TMode& mode = list->modes[static_cast<std::size_t>(entry.position)];
            EXPECT_EQ(mode.Name, QString::fromUtf16(entry.name));
            EXPECT_EQ(mode.MeasureUnit, QString::fromUtf16(entry.unit));
            EXPECT_EQ(mode.Index, entry.position);
            // Compares addresses: both lookups must give the list's own element, not a copy or an
            // equal entry elsewhere.
            EXPECT_EQ(&list->GetModeByIndex(entry.position), &mode);
            EXPECT_EQ(&list->GetModeByName(mode.Name), &mode);
        }
    }
}

TEST(ModeList, UnitsAreTheExactCharacters) {
    const TMode& apparent =
        TModeList::Catalogue().GetModeByName(QString::fromUtf16(u"Полная мощность"));
    // Counted in UTF-16 units: V, the bullet and A are one each.
    ASSERT_EQ(apparent.MeasureUnit.size(), 3);
    EXPECT_EQ(apparent.MeasureUnit.at(1).unicode(), 0x2022); // bullet, not '.' nor U+00B7
    EXPECT_EQ(apparent.Index, 3);
    EXPECT_TRUE(TModeList::Catalogue().GetModeByIndex(4).MeasureUnit.isEmpty());
    EXPECT_EQ(TModeList::Catalogue().GetModeByIndex(4).Name.at(4), QChar(u'.'));
}

TEST(ModeList, FindsVoltageAndCurrent) {
    EXPECT_EQ(TModeList::Catalogue().GetIndexU(), 0);
    EXPECT_EQ(TModeList::Catalogue().GetIndexI(), 1);
}

class ModeListUnknownName : public testing::TestWithParam<const char16_t*> {};

TEST_P(ModeListUnknownName, FailsWithTheListMessage) {
    try {
        TModeList::Catalogue().GetModeByName(QString::fromUtf16(GetParam()));
        FAIL() << "no error";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("ModeList is empty"));
    }
}

// Lookup is exact: a change of case, an extra or missing space, an ampersand or a final full stop
// already makes a name unknown.
INSTANTIATE_TEST_SUITE_P(NearMisses, ModeListUnknownName,
                         testing::Values(u"напряжение", u"ТОК", u" Ток", u"Ток ", u"&Ток",
                                         u"Полная &мощность", u"Коэф.мощности", u"Коэф.  мощности",
                                         u"Полная мощность.", u""));

class ModeListBadIndex : public testing::TestWithParam<int> {};

TEST_P(ModeListBadIndex, FailsWithTheIndexMessage) {
    try {
        TModeList::Catalogue().GetModeByIndex(GetParam());
        FAIL() << "no error";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("List index out of bounds (%1)").arg(GetParam()));
    }
}

// Valid indexes are 0 to 4, so -1 and 5 sit just outside either end.
INSTANTIATE_TEST_SUITE_P(OutsideTheList, ModeListBadIndex,
                         testing::Values(-1, 5, 6, 1000, INT_MIN, INT_MAX));

} // namespace
