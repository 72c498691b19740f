#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class QStandardItemModel;
class TConfigController;
class TDeviceInterface;

// The "Порт" dialog: picks the serial port and stores it with the rate for the next connect.
class TSettingsForm : public QDialog {
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget* owner = nullptr);

    // Borrows both; fills the boxes once.
    void SetDeviceInterfaceAndConfigController(TDeviceInterface* _devInterface,
                                               TConfigController* _config);
    // "OK". Closes the dialog in every case; a failure of the link reaches the caller.
    void Button1Click();

    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* Button1 = nullptr;

private:
    void InitComboBoxes();
    // Widens the drop-down of the port box until every path and description is whole.
    void FitPortList();

    TConfigController* config = nullptr;
    TDeviceInterface* devInterface = nullptr;
    QStandardItemModel* portModel = nullptr;
};
