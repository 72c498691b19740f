#include "app/ValuePanelGrid.h"

#include "instrument/ValueContainerI.h"
#include "instrument/ValueContainerK.h"
#include "instrument/ValueContainerP.h"
#include "instrument/ValueContainerQ.h"
#include "instrument/ValueContainerU.h"
#include "platform/Exception.h"

#include <QLineEdit>

void TValuePanelGrid::Rebuild(const QStringList& shown, QWidget* parent) {
    column = 1;
    rowsCount = 0;
    panels.clear();
    try {
        panels.push_back(std::make_unique<TValueContainerU>());
        panels.push_back(std::make_unique<TValueContainerI>());
        panels.push_back(std::make_unique<TValueContainerP>());
        panels.push_back(std::make_unique<TValueContainerQ>());
        panels.push_back(std::make_unique<TValueContainerK>());
        std::erase_if(panels, [&shown](const std::unique_ptr<TVNValueContainer>& panel) {
            return !shown.contains(panel->Title);
        });
        for (const auto& panel : panels) {
            panel->setParent(parent);
            if (panel->ValueEdit != nullptr && panel->ValueEdit->accessibleName().isEmpty()) {
                panel->ValueEdit->setAccessibleName(panel->Title);
            }
            if (panel->accessibleName().isEmpty()) {
                panel->setAccessibleName(panel->Title);
            }
            Place(*panel);
            panel->show();
        }
    } catch (...) {
        // Dropped on purpose: the grid stays as far as it got.
    }
}

void TValuePanelGrid::Place(TVNValueContainer& panel) {
    if (column == 1) {
        ++rowsCount;
        panel.move(10, panel.y());
        column = 2;
    } else if (column == 2) {
        panel.move(276, panel.y());
        column = 1;
    }
    panel.move(panel.x(), (panel.height() + 10) * (rowsCount - 1) + 130);
}

int TValuePanelGrid::RowsHeight() const {
    return panels.empty() ? 0 : (panels.front()->height() + 10) * rowsCount;
}

void TValuePanelGrid::Show(const TParameterArray& reading, double currentRange, int voltageRange) {
    for (const auto& panel : panels) {
        if (panel->Index < 0 || static_cast<std::size_t>(panel->Index) >= reading.size()) {
            throw TException(QStringLiteral("Нет значения для панели %1").arg(panel->Title));
        }
        panel->SetValue(static_cast<double>(reading[static_cast<std::size_t>(panel->Index)]),
                        currentRange, voltageRange);
    }
}

void TValuePanelGrid::SetEmpty() {
    for (const auto& panel : panels) {
        panel->SetEmpty();
    }
}

std::vector<int> TValuePanelGrid::ShownQuantities() const {
    std::vector<int> indices;
    indices.reserve(panels.size());
    for (const auto& panel : panels) {
        indices.push_back(panel->Index);
    }
    return indices;
}
