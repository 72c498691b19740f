#pragma once

#include <QString>

// One measured quantity: its display name, its unit and its position in the catalogue.
class TMode {
public:
    TMode(const QString& _name, const QString& _measureUnit, int _index)
        : Name(_name), MeasureUnit(_measureUnit), Index(_index) {}

    QString Name;
    QString MeasureUnit;
    int Index;
};
