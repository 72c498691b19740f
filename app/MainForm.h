#pragma once

#include "instrument/VarnelCmdManager.h"
#include "link/CallBackObject.h"
#include "link/DeviceInterface.h"
#include "link/Frame.h"
#include "platform/ComponentFactory.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "settings/GlobalConfig.h"
#include "settings/VarnelConfig.h"

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class TReconnector;
class TRecording;
class TVNValueContainer;

// The main window: connects to the instrument, polls it once a second, shows the chosen
// quantities and switches its ranges.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // `owner` makes Timer1 and the link's timers and port.
    explicit TForm1(TComponentFactory& owner, QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr std::array<int, 7> VoltLimits{30, 60, 75, 150, 300, 450, 600};
    static constexpr std::array<float, 4> AmpLimitsD1{0.1f, 0.25f, 0.5f, 1.0f};
    static constexpr std::array<float, 4> AmpLimitsD2{1.0f, 2.5f, 5.0f, 10.0f};

    // Form controls, named as designed.
    QWidget* ClientArea = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;
    QRadioButton* RadioButton7 = nullptr;
    QRadioButton* RadioButton8 = nullptr;
    QRadioButton* RadioButton9 = nullptr;
    QRadioButton* RadioButton10 = nullptr;
    QRadioButton* RadioButton11 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* D1 = nullptr;
    QAction* D2 = nullptr;
    QAction* N2 = nullptr;
    QMenu* N3 = nullptr;
    // "Запись": start, stop, and below a separator the chart.
    QMenu* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    std::unique_ptr<TTimer> Timer1;

    // Event handlers. Each runs under the error box's guard when the toolkit calls it; called
    // directly, failures reach the caller.
    void Button1Click();
    void Timer1Timer();
    void N2Click();
    void D1Click();
    void D2Click();
    void ModeItemClick(QAction* sender);
    void N5Click();
    void N6Click();
    void N7Click();
    void RadioButton1Click() { ChangeVoltLimit(0); }
    void RadioButton2Click() { ChangeVoltLimit(1); }
    void RadioButton3Click() { ChangeVoltLimit(2); }
    void RadioButton4Click() { ChangeVoltLimit(3); }
    void RadioButton5Click() { ChangeVoltLimit(4); }
    void RadioButton6Click() { ChangeVoltLimit(5); }
    void RadioButton7Click() { ChangeVoltLimit(6); }
    void RadioButton8Click() { ChangeAmpLimit(0); }
    void RadioButton9Click() { ChangeAmpLimit(1); }
    void RadioButton10Click() { ChangeAmpLimit(2); }
    void RadioButton11Click() { ChangeAmpLimit(3); }

    // The link's two receivers.
    void OnFrameReceived(const TFrame& cmd);
    void OnLinkError(const TException& error);

    // Read access for tests and the screenshots.
    bool IsConnected() const { return isConnected; }
    const std::vector<std::unique_ptr<TVNValueContainer>>& ValueControls() const {
        return valueControls;
    }
    const std::vector<QRadioButton*>& VoltLimitRadioButtons() const {
        return voltLimitRadioButtons;
    }
    const std::vector<QRadioButton*>& AmpLimitRadioButtons() const { return ampLimitRadioButtons; }
    bool HasRadioButtonBeenClicked() const { return hasRadioButtonBeenClicked; }
    const TParameterArray& LastReceivedParams() const { return lastReceivedParams; }
    double CurrentAmperageLimit() const { return currentAmperageLimit; }
    int CurrentVoltageLimit() const { return currentVoltageLimit; }
    TVarnelConfig& Config() { return *config; }
    TDeviceInterface& DevInterface() { return *devInterface; }
    TRecording& Recording() { return *recording; }
    TReconnector& Reconnector() { return *reconnector; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's controls: the connect button, the two groups of range buttons with their
    // handlers, the tab order and the poll timer.
    void CreateControls();
    void CreateAmperageButtons();
    void CreateVoltageButtons();
    void ConnectRangeButtons();
    void CreateMenu();

    void SetConnectedState();
    void SetDisconnectedState();
    // Closes, sets and opens the stored port: the first steps of "Подкл." and of every try to
    // bring a dropped line back.
    void InitStoredPort();
    void SetValueControlsEmpty();
    void ShowParameters(const TParameterArray& params);
    void InitDeviceInterface();

    void InitAmpLimitRadioButtons();
    void InitVoltLimitRadioButtons();
    void ChangeVoltLimit(int index);
    void ChangeAmpLimit(int index);
    bool IsVoltOverLimit(const TParameterArray& params, int index) const;
    bool IsAmpOverLimit(const TParameterArray& params, int index) const;
    void SetAmpCaptionsD1();
    void SetAmpCaptionsD2();
    void SetAmpCaptions(const std::array<float, 4>& table);
    void SyncLimitRadioButtons(const TFrame& cmd);

    void CreateModeItems();
    void CheckModeItems();
    void SaveModeList();
    void FreeValueControls();
    void CreateValueControls();
    void PlaceValueControl(TVNValueContainer& control);
    void FitFormHeight();
    // The window system may report its frame only after the window is shown.
    void RefitWhenTheFrameChanged();
    int FrameExtraHeight() const;

    // A dropped line, when the user asked to ride it out: the failures a later try can cure open
    // no box while the line was in; the window empties its values and tries again by itself.
    bool IsDropToRideOut(const TException& error);
    void RideOutDrop();
    // One try, when the schedule says: the port opened again and the display command sent.
    void TryReconnect();
    // The line is in again, or the user stopped: the title loses its "нет связи".
    void EndDrop();
    // Stops a try under way: "Стоп" ends the drop with nothing left to report.
    void CloseDroppedPort() noexcept;

    void CreateRecordMenu();
    // The record's items and the window title follow whether a record runs.
    void UpdateRecordState();
    // The one place the title is composed: the line out since when, and the record's rows.
    void UpdateTitle();
    // Catalogue positions of the quantities the panels show.
    std::vector<int> ShownQuantities() const;

    TComponentFactory& factory;
    std::unique_ptr<TVarnelConfig> config;
    std::unique_ptr<TCallBackObject> callBackObject;
    std::unique_ptr<TDeviceInterface> devInterface;
    std::unique_ptr<TVarnelCmdManager> cmdManager;
    std::vector<std::unique_ptr<TVNValueContainer>> valueControls;
    int currentValueControlColNum = 0;
    int valueControlRowsCount = 0;
    bool isConnected = false;
    std::vector<QRadioButton*> voltLimitRadioButtons;
    std::vector<QRadioButton*> ampLimitRadioButtons;
    std::unique_ptr<TGlobalConfig> globalConfig;
    bool hasRadioButtonBeenClicked = false;
    bool isClickDisabled = false;
    TParameterArray lastReceivedParams;
    double currentAmperageLimit = 0;
    int currentVoltageLimit = 0;
    // The frame height that the last FitFormHeight allowed for.
    int fittedFrameExtra = 0;
    // Range buttons chosen while the line was out: the reopened port starts with an empty
    // queue, so they are written again after the display command.
    std::optional<int> droppedVoltChoice;
    std::optional<int> droppedAmpChoice;
    // After the link and the store a try uses, so that its timer goes before them; before the
    // record, whose last report at release composes the title with it.
    std::unique_ptr<TReconnector> reconnector;
    // Last, so that it goes before the store it writes the chart's span to.
    std::unique_ptr<TRecording> recording;
};
