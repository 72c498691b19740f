#pragma once

#include "app/ValuePanelGrid.h"
#include "platform/ComponentFactory.h"
#include "platform/Exception.h"
#include "session/InstrumentSession.h"
#include "settings/VarnelConfig.h"

#include <QMainWindow>
#include <array>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class TPublication;
class TRecording;
class TServing;

// The main window: the connect button, the range buttons, the quantity menu and the value
// panels. It forwards what the user does to the session and shows what the session tells it.
class TMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `owner` makes the session's timers and port; `profile` names the folder of the settings
    // and records (empty: the one without a profile).
    explicit TMainWindow(TComponentFactory& owner, const QString& profile = QString(),
                         QWidget* parent = nullptr);
    ~TMainWindow() override;

    QWidget* clientArea = nullptr;
    QPushButton* connectButton = nullptr;
    QGroupBox* voltageRangeBox = nullptr;
    QGroupBox* currentRangeBox = nullptr;
    std::array<QRadioButton*, 7> voltageRangeButtons{};
    std::array<QRadioButton*, 4> currentRangeButtons{};
    QMenuBar* mainMenu = nullptr;
    QMenu* variantMenu = nullptr;
    QAction* variant1Action = nullptr;
    QAction* variant2Action = nullptr;
    QAction* portAction = nullptr;
    QMenu* quantityMenu = nullptr;
    // "Запись": start, stop, and below a separator the chart.
    QMenu* recordMenu = nullptr;
    QAction* startRecordAction = nullptr;
    QAction* stopRecordAction = nullptr;
    QAction* chartAction = nullptr;
    // "Открыть запись…" and "Публикация MQTT…", below the chart.
    QAction* openRecordAction = nullptr;
    QAction* mqttAction = nullptr;

    // What the user does. Each runs under the error box's guard when the toolkit calls it;
    // called directly, failures reach the caller.
    void ConnectOrStop();
    void ShowPortDialog();
    void ChooseVariant(TInstrumentSession::TVariant variant);
    void ToggleQuantity();
    void StartRecord();
    void StopRecord();
    void ShowChart();
    void ShowMqttDialog();
    void ChooseVoltageRange(int index) { session->ChooseVoltageRange(index); }
    void ChooseCurrentRange(int index) { session->ChooseCurrentRange(index); }

    // Read access for tests and the screenshots.
    bool IsConnected() const { return session->IsConnected(); }
    const std::vector<std::unique_ptr<TVNValueContainer>>& ValueControls() const {
        return panels.Panels();
    }
    TVarnelConfig& Config() { return *config; }
    TInstrumentSession& Session() { return *session; }
    TRecording& Recording() { return *recording; }
    TPublication& Publication() { return *publication; }
    TServing& Serving() { return *serving; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ConnectRangeButtons();
    void CreateMenu();
    void CreateSession();
    void CreateServing();
    void TellSettingsProblem();

    // What the session tells.
    void ShowState();
    void ShowReading(const TParameterArray& reading);
    void ShowReportedRanges(int voltageIndex, int currentIndex);
    void ShowFailure(const TException& error, TInstrumentSession::TReportStyle style);

    void SetCurrentCaptions(const std::array<float, 4>& table);

    void CreateValueControls();
    void FitFormHeight();
    // The window system may report its frame only after the window is shown.
    void RefitWhenTheFrameChanged();
    int FrameExtraHeight() const;

    void CreateRecordMenu();
    // The record's items and the window title follow whether a record runs.
    void UpdateRecordState();
    void UpdateTitle();

    TComponentFactory& factory;
    const QString profile;
    std::unique_ptr<TVarnelConfig> config;
    TValuePanelGrid panels;
    // The frame height that the last FitFormHeight allowed for.
    int fittedFrameExtra = 0;
    std::unique_ptr<TInstrumentSession> session;
    // After the store it reads its settings from.
    std::unique_ptr<TPublication> publication;
    // Last, so that it goes before the store it writes the chart's span to.
    std::unique_ptr<TRecording> recording;
    // After the session it serves, so that it goes first.
    std::unique_ptr<TServing> serving;
};
