#include "app/RangeButtons.h"

#include "platform/AppFonts.h"
#include "session/InstrumentSession.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

QRadioButton* TRangeButtons::MakeButton(QGroupBox* parent, const QString& name,
                                        const QString& caption, int left, int top, int width,
                                        int height) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setGeometry(left, top, width, height);
    return button;
}

// Where Tahoma is missing the fallback is wider than the buttons were drawn for, and one narrower
// face or size serves the group.
QFont TRangeButtons::CaptionFont(const std::vector<std::pair<QRadioButton*, QStringList>>& buttons,
                                 int pixelHeight) {
    QFont chosen = TAppFonts::Font(pixelHeight);
    // Drawn for Tahoma: its captions fill the buttons to the pixel and stay as designed.
    if (chosen.family() == QStringLiteral("Tahoma")) {
        return chosen;
    }
    for (const auto& [button, captions] : buttons) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        const int indicator =
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, button) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, button);
        const QFont font =
            TAppFonts::FittingFont(pixelHeight, captions, button->width() - indicator);
        // A smaller size, or at the same size the narrower face that fitting moved to.
        if (font.pixelSize() < chosen.pixelSize() ||
            (font.pixelSize() == chosen.pixelSize() && font.family() != TAppFonts::Family())) {
            chosen = font;
        }
    }
    return chosen;
}

QGroupBox* TRangeButtons::CreateCurrentBox(QWidget* parent, std::array<QRadioButton*, 4>& buttons) {
    auto* currentRangeBox = new QGroupBox(QStringLiteral("Предел по току"), parent);
    currentRangeBox->setObjectName(QStringLiteral("currentRangeBox"));
    currentRangeBox->setAccessibleName(currentRangeBox->title());
    currentRangeBox->setGeometry(213, 8, 263, 57);
    currentRangeBox->setFont(TAppFonts::Font(21));
    struct TPlace {
        const char* caption;
        int left;
        int width;
        // Its captions under both variants.
        QStringList captions;
    };
    const std::array<TPlace, 4> places{{
        {"1A", 11, 63, {QStringLiteral("0,1A"), QStringLiteral("1A")}},
        {"2,5A", 72, 74, {QStringLiteral("0,25A"), QStringLiteral("2,5A")}},
        {"5A", 143, 59, {QStringLiteral("0,5A"), QStringLiteral("5A")}},
        {"10A", 204, 59, {QStringLiteral("1A"), QStringLiteral("10A")}},
    }};
    std::vector<std::pair<QRadioButton*, QStringList>> fitted;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const TPlace& place = places[i];
        buttons[i] = MakeButton(currentRangeBox, QStringLiteral("currentRangeButton%1").arg(i),
                                QString::fromUtf8(place.caption), place.left, 30, place.width, 17);
        fitted.emplace_back(buttons[i], place.captions);
    }
    const QFont captionFont = CaptionFont(fitted, TAppFonts::Font(19).pixelSize());
    for (QRadioButton* button : buttons) {
        button->setFont(captionFont);
    }
    return currentRangeBox;
}

QGroupBox* TRangeButtons::CreateVoltageBox(QWidget* parent, std::array<QRadioButton*, 7>& buttons) {
    auto* voltageRangeBox = new QGroupBox(QStringLiteral("Предел по напряжению"), parent);
    voltageRangeBox->setObjectName(QStringLiteral("voltageRangeBox"));
    voltageRangeBox->setAccessibleName(voltageRangeBox->title());
    voltageRangeBox->setGeometry(8, 71, 468, 57);
    voltageRangeBox->setFont(TAppFonts::Font(16));
    // Left edge and width of each button, as drawn.
    constexpr std::array<std::pair<int, int>, 7> places{
        {{8, 46}, {70, 46}, {136, 59}, {197, 59}, {265, 62}, {331, 62}, {399, 59}}};
    std::vector<std::pair<QRadioButton*, QStringList>> fitted;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QString caption =
            QString::number(TInstrumentSession::VoltageRanges.at(i)) + QChar('V');
        buttons[i] = MakeButton(voltageRangeBox, QStringLiteral("voltageRangeButton%1").arg(i),
                                caption, places[i].first, 25, places[i].second, 17);
        fitted.emplace_back(buttons[i], QStringList{caption});
    }
    // The buttons keep the group's font wherever it fits them.
    const QFont captionFont = CaptionFont(fitted, voltageRangeBox->font().pixelSize());
    if (captionFont != voltageRangeBox->font()) {
        for (QRadioButton* button : buttons) {
            button->setFont(captionFont);
        }
    }
    return voltageRangeBox;
}
