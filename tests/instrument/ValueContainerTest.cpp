#include "instrument/VNValueContainer.h"
#include "instrument/ValueContainerI.h"
#include "instrument/ValueContainerK.h"
#include "instrument/ValueContainerP.h"
#include "instrument/ValueContainerQ.h"
#include "instrument/ValueContainerU.h"
#include "platform/AppFonts.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using TMaker = std::function<std::unique_ptr<TVNValueContainer>()>;

template <class T> TMaker Maker() {
    return [] { return std::make_unique<T>(); };
}

// What the pattern 0x80000000 decodes to: -2^-127, a subnormal single.
constexpr double tinyNegative = -0x1p-127;

double Single(double x) {
    return static_cast<double>(static_cast<float>(x));
}

struct TNewPanelCase {
    const char* label;
    TMaker make;
    QString name;
    QString unit;
    int index;
};

void PrintTo(const TNewPanelCase& c, std::ostream* os) {
    *os << c.label;
}

class NewPanel : public testing::TestWithParam<TNewPanelCase> {};

TEST_P(NewPanel, ShowsItsQuantityEmptyAndLaidOut) {
    const auto& c = GetParam();
    const auto panel = c.make();
    EXPECT_EQ(panel->Title, c.name);
    EXPECT_EQ(panel->ParameterNameLabel->text(), c.name);
    EXPECT_EQ(panel->MeasureUnitEdit->text(), c.unit);
    EXPECT_EQ(panel->Index, c.index);
    EXPECT_TRUE(panel->ValueEdit->text().isEmpty());
    EXPECT_EQ(panel->size(), QSize(200, 85));

    // The three parts belong to the panel and go with it.
    EXPECT_EQ(panel->ValueEdit->parentWidget(), panel.get());
    EXPECT_EQ(panel->MeasureUnitEdit->parentWidget(), panel.get());
    EXPECT_EQ(panel->ParameterNameLabel->parentWidget(), panel.get());

    EXPECT_EQ(panel->ParameterNameLabel->pos(), QPoint(0, 0));
    EXPECT_EQ(panel->ParameterNameLabel->size(), panel->ParameterNameLabel->sizeHint());
    EXPECT_EQ(panel->MeasureUnitEdit->geometry(), QRect(144, 35, 55, 35));
    EXPECT_EQ(panel->ValueEdit->pos(), QPoint(0, 25));
    EXPECT_EQ(panel->ValueEdit->width(), 140);
    EXPECT_GE(panel->ValueEdit->height(), QFontMetrics(panel->ValueEdit->font()).height());

    // 16, 24 and 32 points at 96 dpi.
    EXPECT_EQ(panel->ParameterNameLabel->font().pixelSize(), 21);
    EXPECT_EQ(panel->MeasureUnitEdit->font().pixelSize(), 32);
    EXPECT_EQ(panel->ValueEdit->font().pixelSize(), 43);
    EXPECT_EQ(panel->ValueEdit->font().family(), TAppFonts::Family());

    EXPECT_TRUE(panel->ValueEdit->isReadOnly());
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(panel->ValueEdit->palette().color(group, QPalette::Text), QColor(0, 255, 0));
    }

    EXPECT_EQ(panel->ValueEdit->accessibleName(), c.name);
    EXPECT_EQ(panel->ParameterNameLabel->accessibleName(), c.name);
    EXPECT_EQ(panel->MeasureUnitEdit->accessibleName(), c.unit);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, NewPanel,
    testing::Values(TNewPanelCase{"U", Maker<TValueContainerU>(), "Напряжение", "V", 0},
                    TNewPanelCase{"I", Maker<TValueContainerI>(), "Ток", "A", 1},
                    TNewPanelCase{"P", Maker<TValueContainerP>(), "Активная мощность", "W", 2},
                    TNewPanelCase{"Q", Maker<TValueContainerQ>(), "Полная мощность",
                                  QString::fromUtf8("V\u2022A"), 3},
                    TNewPanelCase{"K", Maker<TValueContainerK>(), "Коэф. мощности", "", 4}));

struct TValueCase {
    const char* label;
    TMaker make;
    double value;
    int limitU;
    double limitI;
    const char* shown; // with a full stop
};

void PrintTo(const TValueCase& c, std::ostream* os) {
    *os << c.label;
}

class ShownValue : public testing::TestWithParam<std::tuple<TValueCase, QChar>> {
protected:
    void TearDown() override { TFormatSettings::Reset(); }
};

TEST_P(ShownValue, CutsToTheDecimalsOfTheRanges) {
    const auto& [c, separator] = GetParam();
    TFormatSettings::SetDecimalSeparator(separator);
    const auto panel = c.make();
    panel->SetValue(c.value, c.limitI, c.limitU);
    EXPECT_EQ(panel->ValueEdit->text(), QString::fromUtf8(c.shown).replace('.', separator));
    // Wider than the box, the first digits stay in view.
    EXPECT_EQ(panel->ValueEdit->cursorPosition(), 0);
}

const TValueCase valueCases[] = {
    {"U_229_on_300", Maker<TValueContainerU>(), Single(229.87654), 300, 0.25, "229.87"},
    {"U_229_on_75", Maker<TValueContainerU>(), Single(229.87654), 75, 1, "229.876"},
    {"U_negative", Maker<TValueContainerU>(), -12.5, 30, 10, "-12.500"},
    {"U_no_range", Maker<TValueContainerU>(), 5.0, 0, 0, "5.0000"},
    {"U_zero", Maker<TValueContainerU>(), 0.0, 600, 2.5, "0.00"},
    {"U_tiny_negative", Maker<TValueContainerU>(), tinyNegative, 300, 5, "0.00"},
    {"I_on_0_25", Maker<TValueContainerI>(), Single(0.123456), 600, 0.25, "0.1234"},
    {"I_on_10", Maker<TValueContainerI>(), Single(4.56789), 30, 10, "4.567"},
    {"P_on_450x2_5", Maker<TValueContainerP>(), Single(1234.5678), 450, 2.5, "1234.5"},
    {"P_negative", Maker<TValueContainerP>(), -3.25, 30, 0.1, "-3.2500"},
    {"P_tiny_negative", Maker<TValueContainerP>(), tinyNegative, 450, 2.5, "0.0"},
    {"Q_on_75x0_25", Maker<TValueContainerQ>(), 18.0, 75, 0.25, "18.000"},
    {"K_0_7", Maker<TValueContainerK>(), Single(0.7), 300, 10, "0.699"},
    {"K_negative", Maker<TValueContainerK>(), -0.5, 0, 0, "-0.500"},
    {"K_one", Maker<TValueContainerK>(), 1.0, 600, 0.1, "1.000"},
    {"K_twelve", Maker<TValueContainerK>(), 12.5, 75, 1, "12.50"},
    // Values from 2^31 up keep every integer digit.
    {"U_3e9", Maker<TValueContainerU>(), 3e9, 300, 1, "3000000000.00"},
    {"U_2_pow_32", Maker<TValueContainerU>(), 4294967296.0, 30, 1, "4294967296.000"},
    {"I_minus_3e9", Maker<TValueContainerI>(), -3e9, 0, 10, "-3000000000.000"},
};

INSTANTIATE_TEST_SUITE_P(Panels, ShownValue,
                         testing::Combine(testing::ValuesIn(valueCases),
                                          testing::Values(QChar('.'), QChar(','))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == '.' ? "_stop" : "_comma");
                         });

TEST(ValuePanel, SetEmptyClearsTheValueAndKeepsNameAndUnit) {
    TValueContainerQ panel;
    panel.SetValue(18.0, 0.25, 75);
    ASSERT_FALSE(panel.ValueEdit->text().isEmpty());
    panel.SetEmpty();
    EXPECT_TRUE(panel.ValueEdit->text().isEmpty());
    EXPECT_EQ(panel.ParameterNameLabel->text(), QStringLiteral("Полная мощность"));
    EXPECT_EQ(panel.MeasureUnitEdit->text(), QString::fromUtf8("V\u2022A"));
}

TEST(ValuePanel, AnUnchangedTextIsNotSetAgain) {
    TValueContainerU panel;
    panel.SetValue(Single(229.87654), 1, 300);
    ASSERT_EQ(panel.ValueEdit->text(), QStringLiteral("229.87"));
    // Setting the text again would drop the user's selection and repaint the box.
    panel.ValueEdit->selectAll();
    panel.SetValue(Single(229.87999), 1, 300);
    EXPECT_EQ(panel.ValueEdit->selectedText(), QStringLiteral("229.87"));
    // A new text replaces the selection and shows its first digits.
    panel.SetValue(230.5, 1, 300);
    EXPECT_EQ(panel.ValueEdit->text(), QStringLiteral("230.50"));
    EXPECT_FALSE(panel.ValueEdit->hasSelectedText());
    EXPECT_EQ(panel.ValueEdit->cursorPosition(), 0);
    // An emptied panel shows the same value again.
    panel.SetEmpty();
    panel.SetValue(230.5, 1, 300);
    EXPECT_EQ(panel.ValueEdit->text(), QStringLiteral("230.50"));
}

TEST(ValuePanel, TheBaseSetValueChangesNothing) {
    TVNValueContainer panel;
    panel.SetMode(1);
    panel.ValueEdit->setText(QStringLiteral("7.5"));
    panel.SetValue(229.5, 1, 300);
    EXPECT_EQ(panel.ValueEdit->text(), QStringLiteral("7.5"));
    EXPECT_EQ(panel.Title, QStringLiteral("Ток"));
    EXPECT_EQ(panel.Index, 1);
}

struct TFailureCase {
    const char* label;
    TMaker make;
    double value;
    int limitU;
    double limitI;
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << c.label;
}

class FailingValue : public testing::TestWithParam<TFailureCase> {};

TEST_P(FailingValue, RaisesInvalidOperationAndKeepsTheText) {
    const auto& c = GetParam();
    const auto panel = c.make();
    panel->SetValue(5.0, 1, 30);
    const QString before = panel->ValueEdit->text();
    ASSERT_FALSE(before.isEmpty());
    try {
        panel->SetValue(c.value, c.limitI, c.limitU);
        ADD_FAILURE() << "no error";
    } catch (const TException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid floating point operation"));
    }
    EXPECT_EQ(panel->ValueEdit->text(), before);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Panels, FailingValue,
    testing::Values(TFailureCase{"U_1e19", Maker<TValueContainerU>(), Single(1e19), 300, 1},
                    TFailureCase{"U_2_pow_63", Maker<TValueContainerU>(), 0x1p63, 300, 1},
                    TFailureCase{"I_minus_1e19", Maker<TValueContainerI>(), -1e19, 30, 1},
                    TFailureCase{"P_infinity", Maker<TValueContainerP>(), inf, 30, 1},
                    TFailureCase{"Q_nan", Maker<TValueContainerQ>(), nan, 30, 1},
                    TFailureCase{"I_nan_range", Maker<TValueContainerI>(), 1.0, 30, nan},
                    TFailureCase{"P_huge_range", Maker<TValueContainerP>(), 1.0, 30, 1e30}));

struct TDigitsCase {
    float x;
    int digits;
};

void PrintTo(const TDigitsCase& c, std::ostream* os) {
    *os << c.x;
}

class DigitsCount : public testing::TestWithParam<TDigitsCase> {};

TEST_P(DigitsCount, CountsTheWholeIntegerPartWithoutSign) {
    EXPECT_EQ(TVNValueContainer::GetDigitsCount(GetParam().x), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, DigitsCount,
    testing::Values(TDigitsCase{0.0f, 1}, TDigitsCase{-0.0f, 1}, TDigitsCase{0.99f, 1},
                    TDigitsCase{-0.99f, 1}, TDigitsCase{9.0f, 1}, TDigitsCase{10.0f, 2},
                    TDigitsCase{-10.0f, 2}, TDigitsCase{600.0f, 3}, TDigitsCase{6000.0f, 4},
                    TDigitsCase{0x1p31f, 10}, TDigitsCase{3e9f, 10}, TDigitsCase{-3e9f, 10},
                    TDigitsCase{0x1p32f, 10}, TDigitsCase{1e10f, 11}, TDigitsCase{0x1p60f, 19},
                    TDigitsCase{0x1.fffffep62f, 19}, TDigitsCase{-0x1p63f, 19}));

TEST(DigitsCountLimits, RaisesWhereNoIntegerPartFits) {
    for (float x :
         {0x1p63f, -0x1.000002p63f, 1e19f, -1e19f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        try {
            TVNValueContainer::GetDigitsCount(x);
            ADD_FAILURE() << x << ": no error";
        } catch (const TException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid floating point operation")) << x;
        }
    }
}

} // namespace
