#pragma once

#include "instrument/VNValueContainer.h"
#include "instrument/VarnelCmdManager.h"

#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

// The value panels of the shown quantities, two to a row below the range buttons, in the
// catalogue's order.
class TValuePanelGrid {
public:
    // A panel for each quantity named in `shown`, on `parent`; the grid stays as far as it got
    // when a panel fails.
    void Rebuild(const QStringList& shown, QWidget* parent);
    const std::vector<std::unique_ptr<TVNValueContainer>>& Panels() const { return panels; }
    bool IsEmpty() const { return panels.empty(); }
    // The height the rows take with their gaps.
    int RowsHeight() const;

    // Each panel's value with the ranges it is shown in. Raises when a panel has no value.
    void Show(const TParameterArray& reading, double currentRange, int voltageRange);
    void SetEmpty();
    // Catalogue positions of the quantities the panels show.
    std::vector<int> ShownQuantities() const;

private:
    void Place(TVNValueContainer& panel);

    std::vector<std::unique_ptr<TVNValueContainer>> panels;
    int column = 1;
    int rowsCount = 0;
};
