#include "app/PortDialog.h"

#include "link/DeviceInterface.h"
#include "platform/AppFonts.h"
#include "platform/MessageBox.h"
#include "platform/PortAddress.h"
#include "platform/PortFailure.h"
#include "settings/ConfigController.h"
#include "settings/ReconnectConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <algorithm>

namespace {
const QString mainSection = QStringLiteral("Main");
}

namespace {
// "ttyUSB0" stored by an older panel is the listed "/dev/ttyUSB0": the same device.
bool IsListed(const QString& port, const QStringList& ports) {
    const QString device = TPortFailure::DevicePath(port);
    return std::any_of(ports.begin(), ports.end(), [&device](const QString& listed) {
        return TPortFailure::DevicePath(listed) == device;
    });
}
} // namespace

const QString& TPortDialog::AbsentText() {
    static const QString text = QStringLiteral("сейчас нет в системе");
    return text;
}

TPortDialog::TPortDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("portDialog"));
    setWindowTitle(QStringLiteral("Порт"));
    setAccessibleName(QStringLiteral("Порт"));
    // A title bar without any button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFont(TAppFonts::Font(11));

    CreatePortBox();
    CreateRateBox();
    CreateReconnectCheckBox();

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setAccessibleName(okButton->text());
    okButton->setAutoDefault(false);
    LayOut();
    connect(okButton, &QPushButton::clicked, this,
            [this] { TMessageBox::Guard([this] { Apply(); }); });

    // Both boxes start with empty text, whatever their lists hold.
    portBox->setEditText(QString());
    rateBox->setEditText(QString());

    setTabOrder(portBox, rateBox);
    setTabOrder(rateBox, reconnectCheckBox);
    setTabOrder(reconnectCheckBox, okButton);
}

void TPortDialog::CreatePortBox() {
    portBox = new QComboBox(this);
    portBox->setObjectName(QStringLiteral("portBox"));
    portBox->setAccessibleName(QStringLiteral("Порт"));
    portBox->setEditable(true);
    portBox->setInsertPolicy(QComboBox::NoInsert);
    // The list shows each port's path and beside it what the system says the device is; the
    // box's text, and what is stored, is the path alone (the first column).
    portModel = new QStandardItemModel(0, 2, portBox);
    portBox->setModel(portModel);
    auto* portView = new QTreeView(portBox);
    portView->setHeaderHidden(true);
    portView->setRootIsDecorated(false);
    portView->setItemsExpandable(false);
    portView->setUniformRowHeights(true);
    portView->setAllColumnsShowFocus(true);
    portView->setSelectionBehavior(QAbstractItemView::SelectRows);
    portView->setTextElideMode(Qt::ElideNone);
    portView->header()->setStretchLastSection(false);
    portBox->setView(portView);
    portBox->setModelColumn(0);
    // The empty box says itself that an address may be typed, and so do its tooltip and its
    // description.
    portBox->lineEdit()->setPlaceholderText(AddressHint());
    portBox->setAccessibleDescription(AddressHintLong());
    portBox->setToolTip(AddressHintLong());
    // A /dev/serial/by-id name is longer than the box: the whole of it is a hover away.
    connect(portBox, &QComboBox::editTextChanged, portBox, [this](const QString& text) {
        portBox->setToolTip(text.isEmpty() ? AddressHintLong() : text);
    });
}

const QString& TPortDialog::AddressHint() {
    static const QString text = QStringLiteral("или tcp://узел:порт");
    return text;
}

const QString& TPortDialog::AddressHintLong() {
    static const QString text = QStringLiteral(
        "Порт из списка или адрес преобразователя в сети: tcp://узел:порт (шлюз Modbus TCP) "
        "или rtuovertcp://узел:порт (кадры RTU через TCP)");
    return text;
}

void TPortDialog::CreateRateBox() {
    rateBox = new QComboBox(this);
    rateBox->setObjectName(QStringLiteral("rateBox"));
    rateBox->setAccessibleName(QStringLiteral("Скорость"));
    rateBox->setEditable(true);
    rateBox->setInsertPolicy(QComboBox::NoInsert);
    rateBox->addItem(QStringLiteral("9600"));
    rateBox->setEnabled(false);
}

const QString& TPortDialog::WidestAddress() {
    static const QString text =
        QStringLiteral("rtuovertcp://[fd00:0db8:85a3:0000:0000:8a2e:0370:7334]:65535");
    return text;
}

namespace {

QLabel* BoxLabel(const QString& text, QComboBox* box, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(box);
    return label;
}

} // namespace

// Labels on the left, the boxes in a column beside them, the port box as wide as the widest
// address; below them the reconnect choice, and "OK" at the right. Measured in the dialog's face,
// which is not Tahoma everywhere.
void TPortDialog::LayOut() {
    constexpr int margin = 8;
    constexpr int gap = 6;
    constexpr int rowHeight = 21;
    constexpr int buttonHeight = 25;
    const QFontMetrics metrics(font());
    QLabel* portLabel = BoxLabel(QStringLiteral("Порт:"), portBox, this);
    QLabel* rateLabel = BoxLabel(QStringLiteral("Скорость:"), rateBox, this);
    const int labelWidth = std::max(metrics.horizontalAdvance(portLabel->text()),
                                    metrics.horizontalAdvance(rateLabel->text())) +
                           metrics.averageCharWidth();
    const int boxLeft = margin + labelWidth + gap;
    QStyleOptionComboBox option;
    option.initFrom(portBox);
    option.editable = true;
    // The text's own margins inside the line edit, and a character's room for the cursor.
    const int textWidth =
        metrics.horizontalAdvance(WidestAddress()) + 2 * metrics.averageCharWidth();
    const int portWidth =
        portBox->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(textWidth, rowHeight), portBox)
            .width();
    portLabel->setGeometry(margin, margin, labelWidth, rowHeight);
    portBox->setGeometry(boxLeft, margin, portWidth, rowHeight);
    const int rateTop = margin + rowHeight + gap;
    rateLabel->setGeometry(margin, rateTop, labelWidth, rowHeight);
    rateBox->setGeometry(boxLeft, rateTop, 145, rowHeight);
    const int right = boxLeft + portWidth;
    const int lastTop = rateTop + rowHeight + gap;
    okButton->setGeometry(right - 75, lastTop, 75, buttonHeight);
    reconnectCheckBox->move(margin, lastTop);
    resize(right + margin, lastTop + buttonHeight + margin);
    FitPortList();
}

void TPortDialog::CreateReconnectCheckBox() {
    // Below the boxes, beside "OK".
    reconnectCheckBox = new QCheckBox(QStringLiteral("Переподключаться автоматически"), this);
    reconnectCheckBox->setObjectName(QStringLiteral("reconnectCheckBox"));
    reconnectCheckBox->setAccessibleName(reconnectCheckBox->text());
    reconnectCheckBox->resize(215, 25);
    QStyleOptionButton option;
    option.initFrom(reconnectCheckBox);
    const int indicator = reconnectCheckBox->style()->pixelMetric(QStyle::PM_IndicatorWidth,
                                                                  &option, reconnectCheckBox) +
                          reconnectCheckBox->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing,
                                                                  &option, reconnectCheckBox);
    // Without Tahoma the fallback face is wider than the room: a narrower one fits it.
    reconnectCheckBox->setFont(TAppFonts::FittingFont(
        font().pixelSize(), {reconnectCheckBox->text()}, reconnectCheckBox->width() - indicator));
}

TPortDialog::~TPortDialog() {
    if (relistTimer) {
        relistTimer->OnTimer = nullptr;
    }
}

void TPortDialog::FollowPorts(std::unique_ptr<TTimer> timer) {
    relistTimer = std::move(timer);
    if (!relistTimer) {
        return;
    }
    relistTimer->SetEnabled(false);
    relistTimer->SetInterval(relistMs);
    relistTimer->OnTimer = [this] { TMessageBox::Guard([this] { RelistPorts(); }); };
    relistTimer->SetEnabled(isVisible());
}

void TPortDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (relistTimer) {
        relistTimer->SetEnabled(true);
    }
}

void TPortDialog::hideEvent(QHideEvent* event) {
    // A hidden dialog lists nothing: it costs nothing until it is shown again.
    if (relistTimer) {
        relistTimer->SetEnabled(false);
    }
    QDialog::hideEvent(event);
}

void TPortDialog::SetDeviceInterfaceAndConfigController(TDeviceInterface* _devInterface,
                                                        TConfigController* _config) {
    devInterface = _devInterface;
    config = _config;
    InitComboBoxes();
}

void TPortDialog::InitComboBoxes() {
    if (devInterface == nullptr || config == nullptr) {
        return;
    }
    const QString port = config->ReadPort(mainSection);
    const QString rate = config->ReadRate(mainSection);
    QStringList ports;
    QStringList descriptions;
    devInterface->GetAvailablePorts(ports, descriptions);
    // A stored port that is not there now (the adapter is out) stays the box's text and stays in
    // the list, marked: "OK" must not erase a choice the user never changed.
    storedPort = port;
    portBox->setEditText(port);
    FillPortList(ports, descriptions);
    rateBox->setEditText(rate);
    reconnectCheckBox->setChecked(TReconnectConfig(*config).ReadAuto());
}

void TPortDialog::FillPortList(const QStringList& ports, const QStringList& descriptions) {
    const QString text = portBox->currentText();
    portBox->clear();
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
    // An address is never in the system's list, and never missing from it either.
    if (!storedPort.isEmpty() && !TPortAddress::HasScheme(storedPort) &&
        !IsListed(storedPort, ports)) {
        auto* path = new QStandardItem(storedPort);
        auto* description = new QStandardItem(AbsentText());
        for (QStandardItem* item : {path, description}) {
            item->setEditable(false);
            item->setForeground(portBox->palette().brush(QPalette::Disabled, QPalette::Text));
            item->setToolTip(storedPort + QChar('\n') + AbsentText());
        }
        portModel->appendRow({path, description});
    }
    listedPorts = ports;
    listedDescriptions = descriptions;
    FitPortList();
    // Filling the list selects its first item: the box keeps the text it showed.
    portBox->setCurrentIndex(-1);
    portBox->setEditText(text);
}

void TPortDialog::RelistPorts() {
    // Nothing changes under an open list: the user is choosing from it.
    if (devInterface == nullptr || portBox->view()->isVisible()) {
        return;
    }
    QStringList ports;
    QStringList descriptions;
    devInterface->GetAvailablePorts(ports, descriptions);
    if (ports != listedPorts || descriptions != listedDescriptions) {
        FillPortList(ports, descriptions);
    }
}

void TPortDialog::FitPortList() {
    auto* portView = static_cast<QTreeView*>(portBox->view());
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
    portView->setMinimumWidth(std::max(width, portBox->width()));
}

QString TPortDialog::TypedPort() const {
    return TPortAddress::AsTyped(portBox->currentText());
}

bool TPortDialog::IsAddressRefused() {
    const QString problem = TPortAddress::Problem(TypedPort());
    if (problem.isEmpty()) {
        return false;
    }
    // Nothing is stored or closed: the dialog stays, with the text as typed, to be mended.
    TMessageBox::ShowError(QStringLiteral("Адрес не понят"), problem);
    return true;
}

void TPortDialog::Apply() {
    if (IsAddressRefused()) {
        return;
    }
    try {
        if (devInterface != nullptr) {
            devInterface->ClosePort();
        }
        const QString port = TypedPort();
        const QString rate = rateBox->currentText();
        if (config != nullptr) {
            config->WritePort(mainSection, port);
            config->WriteRate(mainSection, rate);
            TReconnectConfig(*config).WriteAuto(reconnectCheckBox->isChecked());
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
