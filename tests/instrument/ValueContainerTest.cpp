/*
 * Tests the five measurement panels and their common base: what a new panel shows, how a reading
 * becomes text for the chosen ranges, which readings raise an error, and whether the widest texts
 * fit their boxes. Parameterized panel cases carry a factory, from which the test builds a fresh
 * panel before reading its child widgets. The decimal separator and the hiding of Tahoma are
 * process-wide settings, so they are set before a value is shown or a panel is built, and put back
 * in TearDown.
 */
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
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <array>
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

// Gives a factory rather than a panel, because tables such as valueCases are filled before main
// runs and a QWidget can't be built before the QApplication exists.
template <class T> TMaker Maker() {
    return [] { return std::make_unique<T>(); };
}

// What the pattern 0x80000000 decodes to: -2^-127, a subnormal single.
constexpr double tinyNegative = -0x1p-127;

// Passes a number through single precision and back, so the panel gets a reading with a single's
// error in it: 0.7 becomes about 0.69999999, which is why the K_0_7 row expects 0.699.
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

class NewPanel : public testing::TestWithParam<TNewPanelCase> {
protected:
    // Runs before the test body builds its panel, so the faces are registered by the time the
    // fonts are chosen and checked.
    void SetUp() override { TAppFonts::Register(); }
};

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
    // The label has no fixed size; it is as large as its own text needs, so it differs from panel
    // to panel.
    EXPECT_EQ(panel->ParameterNameLabel->size(), panel->ParameterNameLabel->sizeHint());
    // The unit box starts 4 pixels after the value box, which ends at 140, and its right edge at
    // 144 + 55 = 199 stays inside the 200-pixel panel.
    EXPECT_EQ(panel->MeasureUnitEdit->geometry(), QRect(144, 35, 55, 35));
    EXPECT_EQ(panel->ValueEdit->pos(), QPoint(0, 25));
    EXPECT_EQ(panel->ValueEdit->width(), 140);
    // Only a lower limit, since the height depends on the face in use; a lower box would clip the
    // digits.
    EXPECT_GE(panel->ValueEdit->height(), QFontMetrics(panel->ValueEdit->font()).height());

    // 16, 24 and 32 points at 96 dpi, in the window's face; without Tahoma the fallback may
    // be narrower or smaller (PanelFonts below).
    if (TAppFonts::Family() == QStringLiteral("Tahoma")) {
        // Pixels are points x 96 / 72: 16 points give 21.33, 24 give 32 and 32 give 42.67, rounded
        // to 21, 32 and 43.
        EXPECT_EQ(panel->ParameterNameLabel->font().pixelSize(), 21);
        EXPECT_EQ(panel->MeasureUnitEdit->font().pixelSize(), 32);
        EXPECT_EQ(panel->ValueEdit->font().pixelSize(), 43);
        EXPECT_EQ(panel->ValueEdit->font().family(), TAppFonts::Family());
    } else {
        EXPECT_LE(panel->ParameterNameLabel->font().pixelSize(), 21);
        EXPECT_LE(panel->MeasureUnitEdit->font().pixelSize(), 32);
        EXPECT_LE(panel->ValueEdit->font().pixelSize(), 43);
    }

    EXPECT_TRUE(panel->ValueEdit->isReadOnly());
    // Qt keeps a colour for each group and switches to Inactive when the window loses focus, so
    // the digits must be lime in both.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(panel->ValueEdit->palette().color(group, QPalette::Text), QColor(0, 255, 0));
    }

    // The value box is announced by the name of its quantity, since its text is a bare number or
    // nothing.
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

// The ranges stand here as voltage, then current, the reverse of their order in SetValue.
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
    // The separator outlives the test, so without the reset later tests would format with the last
    // one used.
    void TearDown() override { TFormatSettings::Reset(); }
};

TEST_P(ShownValue, CutsToTheDecimalsOfTheRanges) {
    const auto& [c, separator] = GetParam();
    // Has to come before SetValue, which writes the separator into the text.
    TFormatSettings::SetDecimalSeparator(separator);
    const auto panel = c.make();
    // The current range goes before the voltage range. Swapped arguments would still compile, as
    // int and double convert to each other, and would only show as a wrong number of decimals.
    panel->SetValue(c.value, c.limitI, c.limitU);
    EXPECT_EQ(panel->ValueEdit->text(), QString::fromUtf8(c.shown).replace('.', separator));
    // Wider than the box, the first digits stay in view.
    EXPECT_EQ(panel->ValueEdit->cursorPosition(), 0);
}

// In the U, I, P and Q rows, the decimals are five less the integer digits of the range: 300
// leaves two, 75 leaves three, and 0 counts as one digit and leaves four. P and Q go by the
// product of both ranges, so 450 x 2.5 = 1125 leaves one. K ignores the ranges and makes room for
// one integer digit and three decimals, which is why 12.5 is cut to 12.50.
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
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs each to be unique, so the separator is spelled out
                             // and the labels must stay distinct.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == '.' ? "_stop" : "_comma");
                         });

TEST(ValuePanel, SetEmptyClearsTheValueAndKeepsNameAndUnit) {
    TValueContainerQ panel;
    panel.SetValue(18.0, 0.25, 75);
    // Without text here, the check after SetEmpty would pass even if SetEmpty did nothing.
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
    // A different reading with the same text: cut to two decimals, 229.87999 is still 229.87,
    // where rounding would give 229.88. The selection survives only if the box was left alone.
    panel.SetValue(Single(229.87999), 1, 300);
    EXPECT_EQ(panel.ValueEdit->selectedText(), QStringLiteral("229.87"));
    // A new text replaces the selection and shows its first digits.
    panel.SetValue(230.5, 1, 300);
    EXPECT_EQ(panel.ValueEdit->text(), QStringLiteral("230.50"));
    EXPECT_FALSE(panel.ValueEdit->hasSelectedText());
    // QLineEdit::setText leaves the cursor at the end, so 0 shows that the panel moves it back
    // after setting the text.
    EXPECT_EQ(panel.ValueEdit->cursorPosition(), 0);
    // An emptied panel shows the same value again.
    panel.SetEmpty();
    // The same reading as before the clearing. A panel that skipped it for being equal to the last
    // value, without looking at the emptied box, would stay blank.
    panel.SetValue(230.5, 1, 300);
    EXPECT_EQ(panel.ValueEdit->text(), QStringLiteral("230.50"));
}

// The base class leaves the text to its subclasses, whose SetValue overrides are reached through
// base pointers in the other tests. The text is put in by hand here, so that any write by the base
// would show.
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
    // A reading and ranges that every panel accepts, so that there is a text which the failing
    // call could damage.
    panel->SetValue(5.0, 1, 30);
    const QString before = panel->ValueEdit->text();
    ASSERT_FALSE(before.isEmpty());
    try {
        panel->SetValue(c.value, c.limitI, c.limitU);
        // Not FAIL, which would return from the test and skip the comparison of the texts after
        // the catch.
        ADD_FAILURE() << "no error";
    } catch (const TException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid floating point operation"));
    }
    // The error must come before the box is touched, so the last good reading stays in view.
    EXPECT_EQ(panel->ValueEdit->text(), before);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The integer part has to fit a signed 64-bit integer, and 2^63 is the first value above that. The
// ranges are held to the same limit: in P_huge_range the reading of 1 is fine, but 30 x 1e30 =
// 3e31 is not, and a NaN current range fails in the same way.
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

// Called without a panel: the count depends on the number alone.
TEST_P(DigitsCount, CountsTheWholeIntegerPartWithoutSign) {
    EXPECT_EQ(TVNValueContainer::GetDigitsCount(GetParam().x), GetParam().digits);
}

// Zero and fractions count as one digit. The rows around 2^31 and 2^32 would go wrong if the count
// passed through a 32-bit integer. At the top, 0x1.fffffep62 is the largest single below 2^63, and
// -2^63 itself still fits, both with 19 digits.
INSTANTIATE_TEST_SUITE_P(
    Panels, DigitsCount,
    testing::Values(TDigitsCase{0.0f, 1}, TDigitsCase{-0.0f, 1}, TDigitsCase{0.99f, 1},
                    TDigitsCase{-0.99f, 1}, TDigitsCase{9.0f, 1}, TDigitsCase{10.0f, 2},
                    TDigitsCase{-10.0f, 2}, TDigitsCase{600.0f, 3}, TDigitsCase{6000.0f, 4},
                    TDigitsCase{0x1p31f, 10}, TDigitsCase{3e9f, 10}, TDigitsCase{-3e9f, 10},
                    TDigitsCase{0x1p32f, 10}, TDigitsCase{1e10f, 11}, TDigitsCase{0x1p60f, 19},
                    TDigitsCase{0x1.fffffep62f, 19}, TDigitsCase{-0x1p63f, 19}));

// The limits are not symmetric: 2^63 already fails, while on the negative side the first single to
// fail is the one just beyond -2^63.
TEST(DigitsCountLimits, RaisesWhereNoIntegerPartFits) {
    for (float x :
         {0x1p63f, -0x1.000002p63f, 1e19f, -1e19f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        try {
            TVNValueContainer::GetDigitsCount(x);
            // Records the failure and goes on, so one run reports every value that was wrongly
            // accepted.
            ADD_FAILURE() << x << ": no error";
        } catch (const TException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid floating point operation")) << x;
        }
    }
}

// ---- Whole digits in either face ----

constexpr std::array<int, 7> voltRanges{30, 60, 75, 150, 300, 450, 600};
// Seven voltage and seven current ranges give 49 pairs, all of which are tried for each panel and
// face.
constexpr std::array<double, 7> ampRanges{0.1, 0.25, 0.5, 1.0, 2.5, 5.0, 10.0};

// The width a line edit leaves its text, by the style's own contents rectangle.
int TextRoom(const QLineEdit& edit) {
    // Filled in by hand because QLineEdit's own initStyleOption is protected. The frame width
    // matters, as the style takes it off the rectangle it returns.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    // Takes 4 pixels off the style's rectangle, so a text has to be narrower than the bare
    // contents to pass.
    return contents.width() - 4;
}

// The rightmost column that holds a lime pixel of the rendered edit, -1 for none.
int RightmostLime(QLineEdit& edit) {
    // Grabbing paints the widget into a pixmap, so the panel need not be shown on a screen.
    const QImage image = edit.grab().toImage();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Each row is scanned from the right and only as far as the best column so far, since
        // columns further left can't change the result.
        for (int x = image.width() - 1; x > right; --x) {
            const QColor pixel = image.pixelColor(x, y);
            // Green has to stand out from both other channels: pure lime scores 255, while white,
            // grey and black score 0. The margin also lets in the blended pixels at the edges of
            // the digits, unless they are faint.
            if (pixel.green() - std::max(pixel.red(), pixel.blue()) > 80) {
                right = x;
                break;
            }
        }
    }
    return right;
}

// The readings function takes the current range first, as SetValue does.
struct TFullScaleCase {
    const char* label;
    TMaker make;
    // The top of the ranges: the widest reading the panel shows on them.
    std::function<std::vector<double>(double limitI, int limitU)> readings;
};

void PrintTo(const TFullScaleCase& c, std::ostream* os) {
    *os << c.label;
}

// Runs every panel twice, with Tahoma and with Tahoma hidden, so that the fallback is tested on
// machines that have Tahoma too.
class PanelFonts : public testing::TestWithParam<std::tuple<TFullScaleCase, bool>> {
protected:
    void SetUp() override {
        TAppFonts::Register();
        TFormatSettings::SetDecimalSeparator(QChar(','));
        tahoma = std::get<1>(GetParam());
        // fonts-wine, which tools/setup.sh installs, brings Tahoma.
        if (tahoma) {
            // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing face
            // gives this one message instead of a series of wrong sizes. TearDown still runs.
            ASSERT_EQ(TAppFonts::Family(), QStringLiteral("Tahoma")) << "no Tahoma (fonts-wine)";
        }
        // Must be done before the body makes the panel, whose fonts are checked against this
        // choice.
        TAppFonts::SetTahomaHidden(!tahoma);
    }
    // Undoes both settings whatever the case chose, so the next test starts with Tahoma visible
    // and the default separator.
    void TearDown() override {
        TAppFonts::SetTahomaHidden(false);
        TFormatSettings::Reset();
    }
    bool tahoma = true;
};

// The full-scale reading of every range, the name and the unit stay whole in their boxes,
// by the font's measure and on screen (the rendered digits end where those of a box wide
// enough for anything end); with Tahoma the sizes are those designed.
TEST_P(PanelFonts, TheWidestTextsOfEveryRangeFitTheirBoxes) {
    const TFullScaleCase& c = std::get<0>(GetParam());
    const auto panel = c.make();
    QLineEdit& edit = *panel->ValueEdit;
    if (tahoma) {
        EXPECT_EQ(edit.font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(edit.font().pixelSize(), 43);
        EXPECT_EQ(panel->ParameterNameLabel->font().pixelSize(), 21);
        EXPECT_EQ(panel->MeasureUnitEdit->font().pixelSize(), 32);
    } else {
        EXPECT_NE(edit.font().family(), QStringLiteral("Tahoma"));
        // Smaller, but still large digits.
        EXPECT_GE(edit.font().pixelSize(), 36);
    }
    EXPECT_EQ(edit.width(), 140);
    EXPECT_GE(edit.height(), QFontMetrics(edit.font()).height());

    // Measured once for all readings, which holds as long as SetValue leaves the font alone.
    const QFontMetrics digits(edit.font());
    // Width of the widest text so far. Every text is measured, but only one that beats this is
    // also rendered; the K readings are the same on every range, so K renders only on the first
    // pair.
    int widest = 0;
    for (const int limitU : voltRanges) {
        for (const double limitI : ampRanges) {
            for (const double reading : c.readings(limitI, limitU)) {
                // With these ranges, the full-scale texts of U, I, P and Q have five digits and a
                // comma, such as 600,00 or 6000,0.
                panel->SetValue(Single(reading), limitI, limitU);
                const QString text = edit.text();
                SCOPED_TRACE(text.toStdString());
                ASSERT_FALSE(text.isEmpty());
                EXPECT_LE(digits.horizontalAdvance(text), TextRoom(edit));
                if (digits.horizontalAdvance(text) > widest) {
                    widest = digits.horizontalAdvance(text);
                    // Renders the same text in the real box and in one 600 pixels wide. If the
                    // real box cut off the last digit, its lime would end further left than in the
                    // wide one. This relies on the text starting at the same place in both.
                    const int inBox = RightmostLime(edit);
                    edit.resize(600, edit.height());
                    const int whole = RightmostLime(edit);
                    // The width has to go back before the next reading, because TextRoom measures
                    // the edit as it is.
                    edit.resize(140, edit.height());
                    // Without this, two renderings with no lime at all would both give -1 and
                    // count as equal.
                    EXPECT_GT(whole, 0);
                    EXPECT_EQ(inBox, whole);
                }
            }
        }
    }

    const QLabel& name = *panel->ParameterNameLabel;
    // Measures the text itself as well as the label, since a label can lie inside the panel and
    // still clip its name.
    EXPECT_LE(name.x() + QFontMetrics(name.font()).horizontalAdvance(name.text()),
              panel->width() - panel->frameWidth());
    // QRect::right() is the last column inside the rectangle, so 199 is allowed in a panel 200
    // wide.
    EXPECT_LE(name.geometry().right(), panel->width() - 1);
    const QLabel& unit = *panel->MeasureUnitEdit;
    EXPECT_LE(QFontMetrics(unit.font()).horizontalAdvance(unit.text()), unit.width());
    // The unit box keeps its place and size in either face; only the font inside may shrink.
    EXPECT_EQ(unit.geometry(), QRect(144, 35, 55, 35));
}

// The readings at the top of the ranges, one function a panel.
std::vector<double> VoltageReadings(double, int limitU) {
    // The unused current range stays in the signature so that all these functions fit the same
    // field of the case.
    return {double(limitU)};
}
std::vector<double> CurrentReadings(double limitI, int) {
    return {limitI};
}
std::vector<double> PowerReadings(double limitI, int limitU) {
    // Full scale of both ranges together: 600 x 10 gives 6000, the largest reading in these tests.
    return {limitU * limitI};
}
std::vector<double> FactorReadings(double, int) {
    // The factor doesn't depend on the ranges; -1 is the widest of the three because of its sign.
    return {1.0, -1.0, 0.999};
}

// Five panels in two faces make ten tests.
INSTANTIATE_TEST_SUITE_P(
    Panels, PanelFonts,
    testing::Combine(
        testing::Values(TFullScaleCase{"U", Maker<TValueContainerU>(), VoltageReadings},
                        TFullScaleCase{"I", Maker<TValueContainerI>(), CurrentReadings},
                        TFullScaleCase{"P", Maker<TValueContainerP>(), PowerReadings},
                        TFullScaleCase{"Q", Maker<TValueContainerQ>(), PowerReadings},
                        TFullScaleCase{"K", Maker<TValueContainerK>(), FactorReadings}),
        testing::Values(true, false)),
    [](const testing::TestParamInfo<std::tuple<TFullScaleCase, bool>>& info) {
        // Gives names such as U_Tahoma and U_WithoutTahoma, so a failure tells which face was in
        // use.
        return std::string(std::get<0>(info.param).label) +
               (std::get<1>(info.param) ? "_Tahoma" : "_WithoutTahoma");
    });

} // namespace
