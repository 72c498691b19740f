#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

class QGroupBox;
class QRadioButton;
class QWidget;

// The two groups of range buttons as they were drawn: their places, captions and the one
// typeface each group's captions fit in.
class TRangeButtons {
public:
    // "Предел по току": four buttons, captioned for variant /2 until the variant relabels them.
    static QGroupBox* CreateCurrentBox(QWidget* parent, std::array<QRadioButton*, 4>& buttons);
    // "Предел по напряжению": 30V to 600V.
    static QGroupBox* CreateVoltageBox(QWidget* parent, std::array<QRadioButton*, 7>& buttons);

private:
    static QRadioButton* MakeButton(QGroupBox* parent, const QString& name, const QString& caption,
                                    int left, int top, int width, int height);
    // The font at `pixelHeight` that keeps every caption a button of the group can show whole
    // (each button's list: its captions under both variants).
    static QFont CaptionFont(const std::vector<std::pair<QRadioButton*, QStringList>>& buttons,
                             int pixelHeight);
};
