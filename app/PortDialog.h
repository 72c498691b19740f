#pragma once

#include "platform/Timer.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class QStandardItemModel;
class TConfigController;
class TDeviceInterface;

// The "Порт" dialog: picks the serial port and stores it with the rate for the next connect.
class TPortDialog : public QDialog {
    Q_OBJECT

public:
    explicit TPortDialog(QWidget* owner = nullptr);
    ~TPortDialog() override;

    // Borrows both; fills the boxes once.
    void SetDeviceInterfaceAndConfigController(TDeviceInterface* _devInterface,
                                               TConfigController* _config);
    // While the dialog is shown, `timer` lists the ports again every relistMs, so that the list
    // follows adapters plugged in or out.
    void FollowPorts(std::unique_ptr<TTimer> timer);
    static constexpr int relistMs = 1500;
    // "OK". Closes the dialog in every case but one: a typed address that cannot be one is
    // refused in a box and stays in the box as typed. A failure of the link reaches the caller.
    void Apply();
    // In the empty port box, and at length as its tooltip: an address may be typed too.
    static const QString& AddressHint();
    static const QString& AddressHintLong();
    // Beside a stored port that the system does not list now.
    static const QString& AbsentText();
    // The longest address the port box shows whole: an IPv6 address written out in full, behind
    // the longer scheme, with a five-digit port.
    static const QString& WidestAddress();

    QComboBox* portBox = nullptr;
    QComboBox* rateBox = nullptr;
    // "Переподключаться автоматически": ride out a line that drops.
    QCheckBox* reconnectCheckBox = nullptr;
    QPushButton* okButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The dialog's parts: the editable port box with its two-column list, the rate box, and
    // the reconnect choice in a face that fits its room.
    void CreatePortBox();
    void CreateRateBox();
    void CreateReconnectCheckBox();
    // Places the labels, the boxes and the buttons, and sizes the dialog round them.
    void LayOut();
    void InitComboBoxes();
    // The port box's text as meant: without the white space a paste brings at its ends.
    QString TypedPort() const;
    // Says what is wrong with a typed address that cannot be one.
    bool IsAddressRefused();
    // Fills the port box's list, keeping whatever text the box shows.
    void FillPortList(const QStringList& ports, const QStringList& descriptions);
    void RelistPorts();
    // Widens the drop-down of the port box until every path and description is whole.
    void FitPortList();

    TConfigController* config = nullptr;
    TDeviceInterface* devInterface = nullptr;
    QStandardItemModel* portModel = nullptr;
    std::unique_ptr<TTimer> relistTimer;
    // The list as last filled, to leave the box alone while nothing changed.
    QStringList listedPorts;
    QStringList listedDescriptions;
    // The port in the settings file when the dialog was filled.
    QString storedPort;
};
