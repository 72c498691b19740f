#include "instrument/VNValueContainer.h"

#include "instrument/InstrumentRanges.h"
#include "instrument/ModeList.h"
#include "instrument/ParamFormatting.h"
#include "platform/AppFonts.h"
#include "platform/Exception.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The window is laid out at 96 dpi and not scaled, so point sizes become fixed pixel sizes.
int PixelsOf(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

// The window's typeface, falling back as the window does where Tahoma is missing.
QFont PanelFont(int points) {
    return TAppFonts::Font(PixelsOf(points));
}

// The width a line edit gives its text: inside the frame the style draws, less the two pixels
// QLineEdit keeps clear on either side.
int TextRoomOf(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// Names and units are shown as given, never read as markup.
QLabel* CreateLabel(QWidget* owner, const QString& name, int points) {
    auto* label = new QLabel(owner);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(PanelFont(points));
    return label;
}

const QString invalidOperation = QStringLiteral("Invalid floating point operation");

// 2^63: the first magnitude with no 64-bit integer part (-2^63 itself still has one).
constexpr double truncLimit = 9223372036854775808.0;

int DigitsOf(std::int64_t n) {
    int count = 1;
    while (n / 10 != 0) {
        ++count;
        n /= 10;
    }
    return count;
}

// Truncation toward zero that raises where the hardware would signal an invalid operation.
std::int64_t Trunc64(double x) {
    if (!(x < truncLimit && x >= -truncLimit)) {
        throw TException(invalidOperation);
    }
    return static_cast<std::int64_t>(x);
}

// Narrowing that raises where the hardware would signal an overflow: from the midpoint
// between the largest single and 2^128 upwards the result rounds to infinity.
float ToSingle(double x) {
    constexpr double overflowFrom = 0x1.ffffffp127; // 2^128 - 2^103
    if (std::isfinite(x) && std::fabs(x) >= overflowFrom) {
        throw TException(QStringLiteral("Floating point overflow"));
    }
    return static_cast<float>(x);
}

} // namespace

TVNValueContainer::TVNValueContainer(QWidget* owner) : QFrame(owner) {
    // The look of the toolkit's panel: a one-pixel raised bevel.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    CreateMeasureUnitEdit();
    CreateValueEdit();
    CreateParameterNameLabel();
    SetEmpty();
    resize(MeasureUnitEdit->x() + MeasureUnitEdit->width() + 1, 85);
}

void TVNValueContainer::CreateMeasureUnitEdit() {
    MeasureUnitEdit = CreateLabel(this, QStringLiteral("MeasureUnitEdit"), 24);
    MeasureUnitEdit->move(144, 35);
    MeasureUnitEdit->setFixedSize(55, 35);
}

void TVNValueContainer::CreateValueEdit() {
    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setFont(PanelFont(32));
    ValueEdit->setReadOnly(true);
    QPalette palette = ValueEdit->palette();
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    ValueEdit->setPalette(palette);
    ValueEdit->setGeometry(0, 25, 140, ValueEdit->sizeHint().height());
}

void TVNValueContainer::CreateParameterNameLabel() {
    ParameterNameLabel = CreateLabel(this, QStringLiteral("ParameterNameLabel"), 16);
    ParameterNameLabel->setGeometry(0, 0, 140, ParameterNameLabel->sizeHint().height());
}

void TVNValueContainer::SetValue(double, double, int) {}

double TVNValueContainer::FullScale(double, int) const {
    return 0.0;
}

void TVNValueContainer::FitFonts() {
    const QString name = ParameterNameLabel->text();
    const int nameRoom = width() - frameWidth() - ParameterNameLabel->x();
    ParameterNameLabel->setFont(TAppFonts::FittingFont(PixelsOf(16), {name}, nameRoom));
    ParameterNameLabel->adjustSize();

    const QString unit = MeasureUnitEdit->text();
    MeasureUnitEdit->setFont(
        TAppFonts::FittingFont(PixelsOf(24), {unit}, MeasureUnitEdit->contentsRect().width()));

    // The readings at the top of every range, as this panel writes them.
    QStringList readings;
    for (const int limitU : TInstrumentRanges::Volts) {
        for (const double limitI : TInstrumentRanges::Amps) {
            SetValue(static_cast<double>(static_cast<float>(FullScale(limitI, limitU))), limitI,
                     limitU);
            if (!ValueEdit->text().isEmpty()) {
                readings << ValueEdit->text();
            }
        }
    }
    SetEmpty();
    ValueEdit->setFont(TAppFonts::FittingFont(PixelsOf(32), readings, TextRoomOf(*ValueEdit)));
    ValueEdit->setGeometry(0, 25, 140, ValueEdit->sizeHint().height());
}

void TVNValueContainer::SetEmpty() {
    ValueEdit->clear();
}

void TVNValueContainer::SetName(const QString& _name) {
    ParameterNameLabel->setText(_name);
    ParameterNameLabel->adjustSize();
    Title = _name;
    // Screen readers and desktop test tools find each part by its quantity.
    setAccessibleName(_name);
    ParameterNameLabel->setAccessibleName(_name);
    ValueEdit->setAccessibleName(_name);
}

void TVNValueContainer::SetMeasureUnit(const QString& mUnit) {
    MeasureUnitEdit->setText(mUnit);
    MeasureUnitEdit->setAccessibleName(mUnit);
}

void TVNValueContainer::SetIndex(int _index) {
    Index = _index;
}

void TVNValueContainer::SetMode(int index) {
    const TMode& mode = TModeList::Catalogue().GetModeByIndex(index);
    SetName(mode.Name);
    SetMeasureUnit(mode.MeasureUnit);
    SetIndex(mode.Index);
}

int TVNValueContainer::GetDigitsCount(float x) {
    return DigitsOf(Trunc64(x));
}

void TVNValueContainer::ShowValue(double value, double limit) {
    const int limitDigits = GetDigitsCount(ToSingle(limit));
    // Counted on the whole truncated value, so values from 2^31 up keep all their digits.
    const int integerCount = DigitsOf(Trunc64(value));
    // Ranges beyond the instrument's would leave no decimal; the formatter needs one.
    const int decimalCount = std::max(1, 5 - limitDigits);
    ShowText(TParamFormatting().GetStringFromFloat(value, integerCount, decimalCount));
}

void TVNValueContainer::ShowText(const QString& text) {
    // A reading that holds still costs no repaint, and a selection the user made to copy the
    // value survives the next poll.
    if (ValueEdit->text() == text) {
        return;
    }
    ValueEdit->setText(text);
    ValueEdit->setCursorPosition(0);
}
