#include "app/MainWindow.h"

#include "app/MainWindowTitle.h"
#include "app/MqttDialog.h"
#include "app/PortDialog.h"
#include "app/QuantityMenu.h"
#include "app/RangeButtons.h"
#include "app/RecordMenu.h"
#include "app/Recording.h"
#include "app/ValuePanelGrid.h"
#include "app/WindowTitle.h"
#include "platform/AppFonts.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "publish/Publication.h"
#include "serve/ServeNotice.h"
#include "serve/Serving.h"
#include "settings/Profile.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <utility>
#include <vector>

namespace {
// The designed client area, below the menu bar.
constexpr int clientWidth = 494;
constexpr int clientHeight = 138;

// The toolkit's handler boundary: nothing thrown inside reaches the event loop.
template <typename Handler> auto Guarded(Handler handler) {
    return [handler]() { TMessageBox::Guard(handler); };
}
} // namespace

TMainWindow::TMainWindow(TComponentFactory& owner, const QString& profile, QWidget* parent)
    : QMainWindow(parent), factory(owner), profile(profile) {
    // The bare window first: every later step hangs its items and panels on these controls.
    CreateControls();
    CreateMenu();
    // The settings file, read from here on for the shown quantities, the port and the rate.
    config =
        std::make_unique<TVarnelConfig>(QStringLiteral("/Orlamet"), TProfile::ProgramName(profile),
                                        QStringLiteral("/Settings.txt"));
    // The shown quantities as stored: menu items, their check marks, one panel each, and the
    // window grown to hold them.
    TQuantityMenu::Fill(*quantityMenu, this, Guarded([this] { ToggleQuantity(); }));
    TQuantityMenu::Check(*quantityMenu, config->ReadModeList());
    CreateValueControls();
    FitFormHeight();
    // Disconnected, the link built with its port still closed, and variant /2, which relabels
    // the current range buttons.
    CreateSession();
    ShowState();
    ChooseVariant(TInstrumentSession::TVariant::From1A);
    publication = std::make_unique<TPublication>(factory, *config, profile);
    publication->OnStatusChanged = [this] { UpdateTitle(); };
    publication->Restart();
    recording = std::make_unique<TRecording>(*config);
    recording->OnChanged = [this] { UpdateRecordState(); };
    recording->OnSample = [this](const TSample& sample) { publication->Publish(sample); };
    UpdateRecordState();
    TellSettingsProblem();
    CreateServing();
}

// A settings file that is a FIFO, a device or a folder is told once the window runs; the panel
// goes on with the defaults meanwhile.
void TMainWindow::TellSettingsProblem() {
    const QString problem = config->ProblemText();
    if (!problem.isEmpty()) {
        factory.Post(this, [problem] { TMessageBox::ShowError(problem); });
    }
}

TMainWindow::~TMainWindow() {
    // The session goes first, and tells nobody of it.
    session->OnStateChanged = nullptr;
    publication->OnStatusChanged = nullptr;
}

void TMainWindow::CreateSession() {
    session = std::make_unique<TInstrumentSession>(factory, *config);
    session->OnReading = [this](const TParameterArray& reading) { ShowReading(reading); };
    session->OnRangesReported = [this](int voltageIndex, int currentIndex) {
        ShowReportedRanges(voltageIndex, currentIndex);
    };
    session->OnAccepted = [this](const TParameterArray& reading, double currentRange,
                                 int voltageRange) {
        if (recording) {
            recording->AddResponse(reading, currentRange, voltageRange);
        }
    };
    session->OnStateChanged = [this] { ShowState(); };
    session->OnFailure = [this](const TException& error, TInstrumentSession::TReportStyle style) {
        ShowFailure(error, style);
    };
}

// The panel that holds the line serves it too when its settings say [Serve]: a dashboard reads
// along. A port it cannot serve on is one box once the window runs.
void TMainWindow::CreateServing() {
    serving = std::make_unique<TServing>(factory, *session, config->ProgramFolder(),
                                         QStringLiteral("varnel"));
    serving->OnClientsChanged = [this] { UpdateTitle(); };
    if (!serving->StartAsAsked(*config)) {
        factory.Post(this, [problem = serving->Problem()] { TMessageBox::ShowError(problem); });
    }
    UpdateTitle();
}

void TMainWindow::CreateControls() {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(TWindowTitle::Of(TProfile::Title(profile)));
    setAccessibleName(QStringLiteral("Varnel"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(TAppFonts::Font(11));

    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(clientArea);

    connectButton = new QPushButton(QStringLiteral("Подкл."), clientArea);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setAccessibleName(connectButton->text());
    connectButton->setGeometry(8, 8, 199, 57);
    connectButton->setFont(TAppFonts::Font(32));
    connect(connectButton, &QPushButton::clicked, this, Guarded([this] { ConnectOrStop(); }));

    currentRangeBox = TRangeButtons::CreateCurrentBox(clientArea, currentRangeButtons);
    voltageRangeBox = TRangeButtons::CreateVoltageBox(clientArea, voltageRangeButtons);
    ConnectRangeButtons();

    // Tab order: the voltage ranges, the current ranges, the connect button; inside a box from
    // left to right.
    std::vector<QWidget*> tabOrder(voltageRangeButtons.begin(), voltageRangeButtons.end());
    tabOrder.insert(tabOrder.end(), currentRangeButtons.begin(), currentRangeButtons.end());
    tabOrder.push_back(connectButton);
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void TMainWindow::ConnectRangeButtons() {
    // A radio button's handler runs when it becomes checked, by a click or from code, and not
    // when it is already checked; a disabled group box passes no click to its buttons.
    const auto connectGroup = [this](const auto& buttons, void (TMainWindow::*choose)(int)) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const int index = static_cast<int>(i);
            connect(buttons[i], &QRadioButton::toggled, this, [this, choose, index](bool checked) {
                if (checked) {
                    TMessageBox::Guard([this, choose, index] { (this->*choose)(index); });
                }
            });
        }
    };
    connectGroup(voltageRangeButtons, &TMainWindow::ChooseVoltageRange);
    connectGroup(currentRangeButtons, &TMainWindow::ChooseCurrentRange);
}

void TMainWindow::CreateMenu() {
    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    // The accessible name the menu bar has always had: scripts find it by it.
    mainMenu->setAccessibleName(QStringLiteral("MainMenu1"));

    variantMenu = mainMenu->addMenu(QStringLiteral("Выбор прибора"));
    variantMenu->setObjectName(QStringLiteral("variantMenu"));
    variantMenu->menuAction()->setObjectName(QStringLiteral("variantMenu"));
    variantMenu->setAccessibleName(variantMenu->title());
    auto* variants = new QActionGroup(this);
    variants->setExclusive(true);
    variant1Action = variantMenu->addAction(QStringLiteral("Varnel/1"));
    variant2Action = variantMenu->addAction(QStringLiteral("Varnel/2"));
    variant1Action->setObjectName(QStringLiteral("variant1Action"));
    variant2Action->setObjectName(QStringLiteral("variant2Action"));
    for (QAction* item : {variant1Action, variant2Action}) {
        item->setCheckable(true);
        item->setActionGroup(variants);
    }
    connect(variant1Action, &QAction::triggered, this,
            Guarded([this] { ChooseVariant(TInstrumentSession::TVariant::UpTo1A); }));
    connect(variant2Action, &QAction::triggered, this,
            Guarded([this] { ChooseVariant(TInstrumentSession::TVariant::From1A); }));

    portAction = mainMenu->addAction(QStringLiteral("Порт"));
    portAction->setObjectName(QStringLiteral("portAction"));
    connect(portAction, &QAction::triggered, this, Guarded([this] { ShowPortDialog(); }));

    quantityMenu = mainMenu->addMenu(QStringLiteral("Режим"));
    quantityMenu->setObjectName(QStringLiteral("quantityMenu"));
    quantityMenu->menuAction()->setObjectName(QStringLiteral("quantityMenu"));
    quantityMenu->setAccessibleName(quantityMenu->title());

    CreateRecordMenu();

    resize(clientWidth, clientHeight + mainMenu->sizeHint().height());
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefitWhenTheFrameChanged();
}

void TMainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    RefitWhenTheFrameChanged();
}

void TMainWindow::RefitWhenTheFrameChanged() {
    // Only a new frame refits: a height the user dragged stays until the next menu click.
    if (!panels.IsEmpty() && FrameExtraHeight() != fittedFrameExtra) {
        FitFormHeight();
    }
}

int TMainWindow::FrameExtraHeight() const {
    return frameGeometry().height() - geometry().height();
}

// ---- Connect, stop, and what the session tells ----

void TMainWindow::ConnectOrStop() {
    if (session->IsConnected()) {
        session->Stop();
        return;
    }
    // A port a serving program of this machine holds is looked at through it, if the user will.
    session->SetPortOverride(QString());
    if (const auto server = TServeNotice::Find(session->PortName())) {
        if (!TMessageBox::Ask(TServeNotice::OfferText(*server))) {
            return;
        }
        session->SetPortOverride(server->address);
    }
    session->Connect();
}

void TMainWindow::ShowState() {
    const TInstrumentSession::TState state = session->State();
    if (publication) {
        publication->SetOnline(state == TInstrumentSession::TState::Connected);
    }
    const bool connected = session->IsConnected();
    connectButton->setText(connected ? QStringLiteral("Стоп") : QStringLiteral("Подкл."));
    connectButton->setAccessibleName(connectButton->text());
    connectButton->setEnabled(!session->IsConnectingToAddress());
    voltageRangeBox->setEnabled(connected);
    currentRangeBox->setEnabled(connected);
    if (serving && state == TInstrumentSession::TState::Connected) {
        serving->Announce();
    }
    // No reading from before a stop or a drop may look current.
    if (state == TInstrumentSession::TState::Disconnected ||
        state == TInstrumentSession::TState::OutOfLine) {
        panels.SetEmpty();
    }
    UpdateTitle();
}

void TMainWindow::ShowReading(const TParameterArray& reading) {
    panels.Show(reading, session->CurrentRange(), session->VoltageRange());
}

void TMainWindow::ShowReportedRanges(int voltageIndex, int currentIndex) {
    // The buttons move because the instrument reported its ranges, not because the user chose:
    // their handlers do not hear of it, so nothing is written.
    for (QRadioButton* button : {voltageRangeButtons.at(static_cast<std::size_t>(voltageIndex)),
                                 currentRangeButtons.at(static_cast<std::size_t>(currentIndex))}) {
        const QSignalBlocker quiet(button);
        button->setChecked(true);
    }
}

void TMainWindow::ShowFailure(const TException& error, TInstrumentSession::TReportStyle style) {
    if (style == TInstrumentSession::TReportStyle::Error) {
        TMessageBox::ShowError(error.Message(), error.Detail());
        return;
    }
    TMessageBox::Show(error.Message());
}

void TMainWindow::ShowPortDialog() {
    auto* dialog = new TPortDialog(this);
    dialog->SetDeviceInterfaceAndConfigController(&session->Link(), config.get());
    dialog->FollowPorts(factory.CreateTimer());
    dialog->show();
}

// ---- Range selectors and variant ----

void TMainWindow::ChooseVariant(TInstrumentSession::TVariant variant) {
    (variant == TInstrumentSession::TVariant::UpTo1A ? variant1Action : variant2Action)
        ->setChecked(true);
    session->SetVariant(variant);
    SetCurrentCaptions(session->CurrentRanges());
}

void TMainWindow::SetCurrentCaptions(const std::array<float, 4>& table) {
    for (std::size_t i = 0; i < currentRangeButtons.size(); ++i) {
        // General format, two significant digits: "0.25", "2.5", "10"; then the user's separator.
        QString number = QString::number(static_cast<double>(table.at(i)), 'g', 2);
        number.replace(QChar('.'), TFormatSettings::DecimalSeparator());
        const QString caption = number + QChar('A');
        currentRangeButtons[i]->setText(caption);
        currentRangeButtons[i]->setAccessibleName(caption);
    }
}

// ---- Quantity menu and panel grid ----

void TMainWindow::ToggleQuantity() {
    config->WriteModeList(TQuantityMenu::Checked(*quantityMenu));
    CreateValueControls();
    FitFormHeight();
}

void TMainWindow::CreateValueControls() {
    panels.Rebuild(config->ReadModeList(), clientArea);
}

void TMainWindow::FitFormHeight() {
    if (panels.IsEmpty()) {
        return;
    }
    const int outerHeight = panels.RowsHeight() + 200;
    // Title bar and borders belong to the window system; what is left is menu bar and client.
    fittedFrameExtra = FrameExtraHeight();
    resize(width(), outerHeight - fittedFrameExtra);
}

// ---- Record and chart ----

void TMainWindow::CreateRecordMenu() {
    const TRecordMenu items = TRecordMenu::Create(*mainMenu);
    recordMenu = items.menu;
    startRecordAction = items.start;
    stopRecordAction = items.stop;
    chartAction = items.chart;
    openRecordAction = items.open;
    mqttAction = items.mqtt;
    connect(startRecordAction, &QAction::triggered, this, Guarded([this] { StartRecord(); }));
    connect(stopRecordAction, &QAction::triggered, this, Guarded([this] { StopRecord(); }));
    connect(chartAction, &QAction::triggered, this, Guarded([this] { ShowChart(); }));
    connect(openRecordAction, &QAction::triggered, this,
            Guarded([this] { recording->ChooseRecord(this); }));
    connect(mqttAction, &QAction::triggered, this, Guarded([this] { ShowMqttDialog(); }));
    // The menu reports a quantity item after the item's own handler has rebuilt the panels.
    connect(quantityMenu, &QMenu::triggered, this, Guarded([this] {
                if (recording) {
                    recording->SetShown(panels.ShownQuantities());
                }
            }));
}

void TMainWindow::StartRecord() {
    recording->Start();
}

void TMainWindow::StopRecord() {
    recording->Stop();
}

void TMainWindow::ShowChart() {
    recording->ShowChart(panels.ShownQuantities());
}

void TMainWindow::ShowMqttDialog() {
    const auto restart = [this] { publication->Restart(); };
    auto* dialog = new TMqttDialog(*config, profile, restart, this);
    dialog->show();
}

void TMainWindow::UpdateRecordState() {
    const bool running = recording && recording->IsRecording();
    startRecordAction->setEnabled(!running);
    stopRecordAction->setEnabled(running);
    UpdateTitle();
}

void TMainWindow::UpdateTitle() {
    setWindowTitle(TMainWindowTitle::Compose(profile, session.get(), recording.get(),
                                             publication.get(), serving.get()));
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // The record ends with its last row on the disk, and the chart goes with the window.
    if (recording) {
        recording->Close();
    }
    // No client waits on a line that is going, and no try may open the port behind a closed
    // window.
    serving->Stop();
    session->Close();
    // What the broker still has to take, and "offline", before the window goes.
    publication->Close();
    QMainWindow::closeEvent(event);
}
