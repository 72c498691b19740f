#include "app/Settings.h"

#include "link/DeviceInterface.h"
#include "platform/AppFonts.h"
#include "platform/MessageBox.h"
#include "settings/ConfigController.h"
#include "settings/ReconnectConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeView>
#include <algorithm>

namespace {
const QString mainSection = QStringLiteral("Main");
}

TSettingsForm::TSettingsForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Порт"));
    setAccessibleName(QStringLiteral("Порт"));
    // A title bar without any button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFont(TAppFonts::Font(11));
    resize(309, 64);

    CreatePortBox();
    CreateRateBox();
    CreateCheckBox();

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(Button1->text());
    Button1->setGeometry(229, 35, 75, 25);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this,
            [this] { TMessageBox::Guard([this] { Button1Click(); }); });

    // Both boxes start with empty text, whatever their lists hold.
    ComboBox1->setEditText(QString());
    ComboBox2->setEditText(QString());

    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, CheckBox1);
    setTabOrder(CheckBox1, Button1);
}

void TSettingsForm::CreatePortBox() {
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setAccessibleName(QStringLiteral("Порт"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(8, 8, 145, 21);
    // The list shows each port's path and beside it what the system says the device is; the
    // box's text, and what is stored, is the path alone (the first column).
    portModel = new QStandardItemModel(0, 2, ComboBox1);
    ComboBox1->setModel(portModel);
    auto* portView = new QTreeView(ComboBox1);
    portView->setHeaderHidden(true);
    portView->setRootIsDecorated(false);
    portView->setItemsExpandable(false);
    portView->setUniformRowHeights(true);
    portView->setAllColumnsShowFocus(true);
    portView->setSelectionBehavior(QAbstractItemView::SelectRows);
    portView->setTextElideMode(Qt::ElideNone);
    portView->header()->setStretchLastSection(false);
    ComboBox1->setView(portView);
    ComboBox1->setModelColumn(0);
    // A /dev/serial/by-id name is longer than the box: the whole of it is a hover away.
    connect(ComboBox1, &QComboBox::editTextChanged, ComboBox1,
            [this](const QString& text) { ComboBox1->setToolTip(text); });
}

void TSettingsForm::CreateRateBox() {
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setAccessibleName(QStringLiteral("Скорость"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->addItem(QStringLiteral("9600"));
    ComboBox2->setGeometry(159, 8, 145, 21);
    ComboBox2->setEnabled(false);
}

void TSettingsForm::CreateCheckBox() {
    // Below the boxes, beside "OK", in the room the designed size leaves.
    CheckBox1 = new QCheckBox(QStringLiteral("Переподключаться автоматически"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setAccessibleName(CheckBox1->text());
    CheckBox1->setGeometry(8, 35, 215, 25);
    QStyleOptionButton option;
    option.initFrom(CheckBox1);
    const int indicator =
        CheckBox1->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, CheckBox1) +
        CheckBox1->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, CheckBox1);
    // Without Tahoma the fallback face is wider than the room: a narrower one fits it.
    CheckBox1->setFont(TAppFonts::FittingFont(font().pixelSize(), {CheckBox1->text()},
                                              CheckBox1->width() - indicator));
}

TSettingsForm::~TSettingsForm() {
    if (relistTimer) {
        relistTimer->OnTimer = nullptr;
    }
}

void TSettingsForm::FollowPorts(std::unique_ptr<TTimer> timer) {
    relistTimer = std::move(timer);
    if (!relistTimer) {
        return;
    }
    relistTimer->SetEnabled(false);
    relistTimer->SetInterval(relistMs);
    relistTimer->OnTimer = [this] { TMessageBox::Guard([this] { RelistPorts(); }); };
    relistTimer->SetEnabled(isVisible());
}

void TSettingsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (relistTimer) {
        relistTimer->SetEnabled(true);
    }
}

void TSettingsForm::hideEvent(QHideEvent* event) {
    // A hidden dialog lists nothing: it costs nothing until it is shown again.
    if (relistTimer) {
        relistTimer->SetEnabled(false);
    }
    QDialog::hideEvent(event);
}

void TSettingsForm::SetDeviceInterfaceAndConfigController(TDeviceInterface* _devInterface,
                                                          TConfigController* _config) {
    devInterface = _devInterface;
    config = _config;
    InitComboBoxes();
}

void TSettingsForm::InitComboBoxes() {
    if (devInterface == nullptr || config == nullptr) {
        return;
    }
    const QString port = config->ReadPort(mainSection);
    const QString rate = config->ReadRate(mainSection);
    QStringList ports;
    QStringList descriptions;
    devInterface->GetAvailablePorts(ports, descriptions);
    ComboBox1->setEditText(QString());
    FillPortList(ports, descriptions);
    if (!ports.isEmpty()) {
        QString text;
        for (const QString& item : ports) {
            text += item + QStringLiteral("\r\n");
        }
        // A stored "COM1" is found inside "COM10" as well: the stored name is shown either way.
        if (!port.isEmpty() && text.contains(port)) {
            ComboBox1->setEditText(port);
        }
    }
    ComboBox2->setEditText(rate);
    CheckBox1->setChecked(TReconnectConfig(*config).ReadAuto());
}

void TSettingsForm::FillPortList(const QStringList& ports, const QStringList& descriptions) {
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    for (qsizetype i = 0; i < ports.size(); ++i) {
        auto* path = new QStandardItem(ports[i]);
        auto* description = new QStandardItem(descriptions.value(i));
        for (QStandardItem* item : {path, description}) {
            item->setEditable(false);
            item->setToolTip(descriptions.value(i).isEmpty()
                                 ? ports[i]
                                 : ports[i] + QChar('\n') + descriptions.value(i));
        }
        portModel->appendRow({path, description});
    }
    listedPorts = ports;
    listedDescriptions = descriptions;
    FitPortList();
    // Filling the list selects its first item: the box keeps the text it showed.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(text);
}

void TSettingsForm::RelistPorts() {
    // Nothing changes under an open list: the user is choosing from it.
    if (devInterface == nullptr || ComboBox1->view()->isVisible()) {
        return;
    }
    QStringList ports;
    QStringList descriptions;
    devInterface->GetAvailablePorts(ports, descriptions);
    if (ports != listedPorts || descriptions != listedDescriptions) {
        FillPortList(ports, descriptions);
    }
}

void TSettingsForm::FitPortList() {
    auto* portView = static_cast<QTreeView*>(ComboBox1->view());
    portView->resizeColumnToContents(0);
    portView->resizeColumnToContents(1);
    const int gap = portView->fontMetrics().averageCharWidth() * 2;
    if (portModel->rowCount() > 0) {
        portView->setColumnWidth(0, portView->columnWidth(0) + gap);
    }
    // Both columns whole, however much wider than the box: a by-id name runs to 60 characters.
    const int width = portView->columnWidth(0) + portView->columnWidth(1) +
                      2 * portView->frameWidth() +
                      portView->verticalScrollBar()->sizeHint().width();
    portView->setMinimumWidth(std::max(width, ComboBox1->width()));
}

void TSettingsForm::Button1Click() {
    try {
        if (devInterface != nullptr) {
            devInterface->ClosePort();
        }
        const QString port = ComboBox1->currentText();
        const QString rate = ComboBox2->currentText();
        if (config != nullptr) {
            config->WritePort(mainSection, port);
            config->WriteRate(mainSection, rate);
            TReconnectConfig(*config).WriteAuto(CheckBox1->isChecked());
        }
        if (devInterface != nullptr) {
            devInterface->SetPort(port);
            devInterface->SetRate(rate);
        }
    } catch (...) {
        close();
        throw;
    }
    close();
}
