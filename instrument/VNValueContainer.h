#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// One measured quantity on screen: its name on top, its value in large lime digits and its
// unit beside the value. Subclasses pick the decimals from the ranges in force.
class TVNValueContainer : public QFrame {
    Q_OBJECT

public:
    explicit TVNValueContainer(QWidget* owner = nullptr);

    // `value` is the decoded measurement, `limitI` the current range in amperes, `limitU` the
    // voltage range in volts (both 0 until a range is known). The base shows nothing.
    virtual void SetValue(double value, double limitI, int limitU);
    void SetEmpty();
    void SetName(const QString& _name);
    void SetMeasureUnit(const QString& mUnit);
    void SetIndex(int _index);
    // Name, unit and index of the catalogue entry at `index`.
    void SetMode(int index);

    // Decimal digits of `x` truncated toward zero, at least 1; the sign is not counted.
    // Raises "Invalid floating point operation" when `x` has no 64-bit integer part.
    static int GetDigitsCount(float x);

    QLineEdit* ValueEdit = nullptr;
    QLabel* MeasureUnitEdit = nullptr;
    QLabel* ParameterNameLabel = nullptr;
    int Index = 0;
    QString Title;

protected:
    void CreateValueEdit();
    void CreateMeasureUnitEdit();
    void CreateParameterNameLabel();

    // The shared step of the U, I, P and Q panels: integer places from the value, decimals
    // from the digits of `limit`. Leaves the text as it was when it raises.
    void ShowValue(double value, double limit);
    // Keeps the first digits in view when the text is wider than the box.
    void ShowText(const QString& text);

    // The reading at the top of the ranges `limitI` and `limitU`, the widest this panel shows
    // on them; the base panel shows none.
    virtual double FullScale(double limitI, int limitU) const;
    // Where the window's face is too wide (Tahoma missing), a narrower face or a smaller size
    // for the name, the unit and the value, so that the name, the unit and the full-scale
    // reading of every range stay whole. Run once the quantity is set.
    void FitFonts();
};
