#include "app/MainWindow.h"

#include "app/PortDialog.h"
#include "app/Recording.h"
#include "instrument/ModeList.h"
#include "instrument/ValueContainerI.h"
#include "instrument/ValueContainerK.h"
#include "instrument/ValueContainerP.h"
#include "instrument/ValueContainerQ.h"
#include "instrument/ValueContainerU.h"
#include "platform/AppFonts.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "settings/Profile.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The designed client area, below the menu bar.
constexpr int clientWidth = 494;
constexpr int clientHeight = 138;

QRadioButton* MakeRadioButton(QGroupBox* parent, const QString& name, const QString& caption,
                              int left, int top, int width, int height) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setGeometry(left, top, width, height);
    return button;
}

// The font at `pixelHeight` that keeps every caption a button of the group can show whole
// (each button's list: its captions under both variants). Where Tahoma is missing the fallback
// is wider than the buttons were drawn for, and one narrower face or size serves the group.
QFont CaptionFont(const std::vector<std::pair<QRadioButton*, QStringList>>& buttons,
                  int pixelHeight) {
    QFont chosen = TAppFonts::Font(pixelHeight);
    // Drawn for Tahoma: its captions fill the buttons to the pixel and stay as designed.
    if (chosen.family() == QStringLiteral("Tahoma")) {
        return chosen;
    }
    for (const auto& [button, captions] : buttons) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        const int indicator =
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, button) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, button);
        const QFont font =
            TAppFonts::FittingFont(pixelHeight, captions, button->width() - indicator);
        // A smaller size, or at the same size the narrower face that fitting moved to.
        if (font.pixelSize() < chosen.pixelSize() ||
            (font.pixelSize() == chosen.pixelSize() && font.family() != TAppFonts::Family())) {
            chosen = font;
        }
    }
    return chosen;
}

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
    CreateQuantityItems();
    CheckQuantityItems();
    CreateValueControls();
    FitFormHeight();
    // Disconnected, the link built with its port still closed, and variant /2, which relabels
    // the current range buttons.
    CreateSession();
    ShowState();
    ChooseVariant(TInstrumentSession::TVariant::From1A);
    recording = std::make_unique<TRecording>(*config);
    recording->OnChanged = [this] { UpdateRecordState(); };
    UpdateRecordState();
}

TMainWindow::~TMainWindow() {
    // The session goes first, and tells nobody of it.
    session->OnStateChanged = nullptr;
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

void TMainWindow::CreateControls() {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(TProfile::Title(profile));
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

    CreateCurrentRangeButtons();
    CreateVoltageRangeButtons();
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

void TMainWindow::CreateCurrentRangeButtons() {
    currentRangeBox = new QGroupBox(QStringLiteral("Предел по току"), clientArea);
    currentRangeBox->setObjectName(QStringLiteral("currentRangeBox"));
    currentRangeBox->setAccessibleName(currentRangeBox->title());
    currentRangeBox->setGeometry(213, 8, 263, 57);
    currentRangeBox->setFont(TAppFonts::Font(21));
    struct TPlace {
        const char* caption;
        int left;
        int width;
        // Its captions under both variants.
        QStringList captions;
    };
    const std::array<TPlace, 4> places{{
        {"1A", 11, 63, {QStringLiteral("0,1A"), QStringLiteral("1A")}},
        {"2,5A", 72, 74, {QStringLiteral("0,25A"), QStringLiteral("2,5A")}},
        {"5A", 143, 59, {QStringLiteral("0,5A"), QStringLiteral("5A")}},
        {"10A", 204, 59, {QStringLiteral("1A"), QStringLiteral("10A")}},
    }};
    std::vector<std::pair<QRadioButton*, QStringList>> fitted;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const TPlace& place = places[i];
        currentRangeButtons[i] =
            MakeRadioButton(currentRangeBox, QStringLiteral("currentRangeButton%1").arg(i),
                            QString::fromUtf8(place.caption), place.left, 30, place.width, 17);
        fitted.emplace_back(currentRangeButtons[i], place.captions);
    }
    const QFont captionFont = CaptionFont(fitted, TAppFonts::Font(19).pixelSize());
    for (QRadioButton* button : currentRangeButtons) {
        button->setFont(captionFont);
    }
}

void TMainWindow::CreateVoltageRangeButtons() {
    voltageRangeBox = new QGroupBox(QStringLiteral("Предел по напряжению"), clientArea);
    voltageRangeBox->setObjectName(QStringLiteral("voltageRangeBox"));
    voltageRangeBox->setAccessibleName(voltageRangeBox->title());
    voltageRangeBox->setGeometry(8, 71, 468, 57);
    voltageRangeBox->setFont(TAppFonts::Font(16));
    // Left edge and width of each button, as drawn.
    constexpr std::array<std::pair<int, int>, 7> places{
        {{8, 46}, {70, 46}, {136, 59}, {197, 59}, {265, 62}, {331, 62}, {399, 59}}};
    std::vector<std::pair<QRadioButton*, QStringList>> fitted;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const QString caption =
            QString::number(TInstrumentSession::VoltageRanges.at(i)) + QChar('V');
        voltageRangeButtons[i] =
            MakeRadioButton(voltageRangeBox, QStringLiteral("voltageRangeButton%1").arg(i), caption,
                            places[i].first, 25, places[i].second, 17);
        fitted.emplace_back(voltageRangeButtons[i], QStringList{caption});
    }
    // The buttons keep the group's font wherever it fits them.
    const QFont captionFont = CaptionFont(fitted, voltageRangeBox->font().pixelSize());
    if (captionFont != voltageRangeBox->font()) {
        for (QRadioButton* button : voltageRangeButtons) {
            button->setFont(captionFont);
        }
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
    if (!valueControls.empty() && FrameExtraHeight() != fittedFrameExtra) {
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
    session->Connect();
}

void TMainWindow::ShowState() {
    const TInstrumentSession::TState state = session->State();
    const bool connected = session->IsConnected();
    connectButton->setText(connected ? QStringLiteral("Стоп") : QStringLiteral("Подкл."));
    connectButton->setAccessibleName(connectButton->text());
    connectButton->setEnabled(true);
    voltageRangeBox->setEnabled(connected);
    currentRangeBox->setEnabled(connected);
    // No reading from before a stop or a drop may look current.
    if (state == TInstrumentSession::TState::Disconnected ||
        state == TInstrumentSession::TState::OutOfLine) {
        SetValueControlsEmpty();
    }
    UpdateTitle();
}

void TMainWindow::ShowReading(const TParameterArray& reading) {
    for (const auto& panel : valueControls) {
        if (panel->Index < 0 || static_cast<std::size_t>(panel->Index) >= reading.size()) {
            throw TException(QStringLiteral("Нет значения для панели %1").arg(panel->Title));
        }
        panel->SetValue(static_cast<double>(reading[static_cast<std::size_t>(panel->Index)]),
                        session->CurrentRange(), session->VoltageRange());
    }
}

void TMainWindow::ShowReportedRanges(int voltageIndex, int currentIndex) {
    isFollowingInstrument = true;
    try {
        voltageRangeButtons.at(static_cast<std::size_t>(voltageIndex))->setChecked(true);
        currentRangeButtons.at(static_cast<std::size_t>(currentIndex))->setChecked(true);
    } catch (...) {
        isFollowingInstrument = false;
        throw;
    }
    isFollowingInstrument = false;
}

void TMainWindow::ShowFailure(const TException& error, TInstrumentSession::TReportStyle style) {
    if (style == TInstrumentSession::TReportStyle::Error) {
        TMessageBox::ShowError(error.Message(), error.Detail());
        return;
    }
    TMessageBox::Show(error.Message());
}

void TMainWindow::SetValueControlsEmpty() {
    for (const auto& panel : valueControls) {
        panel->SetEmpty();
    }
}

void TMainWindow::ShowPortDialog() {
    auto* dialog = new TPortDialog(this);
    dialog->SetDeviceInterfaceAndConfigController(&session->Link(), config.get());
    dialog->FollowPorts(factory.CreateTimer());
    dialog->show();
}

// ---- Range selectors and variant ----

void TMainWindow::ChooseVoltageRange(int index) {
    if (!isFollowingInstrument) {
        session->ChooseVoltageRange(index);
    }
}

void TMainWindow::ChooseCurrentRange(int index) {
    if (!isFollowingInstrument) {
        session->ChooseCurrentRange(index);
    }
}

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

void TMainWindow::CreateQuantityItems() {
    for (const TMode& mode : TModeList::Catalogue().modes) {
        auto* item = new QAction(mode.Name, this);
        // The name is kept apart from the text: some desktops add accelerator marks to the text.
        item->setData(mode.Name);
        item->setCheckable(true);
        // Qt toggles a checkable action before it emits triggered.
        connect(item, &QAction::triggered, this, Guarded([this] { ToggleQuantity(); }));
        quantityMenu->addAction(item);
    }
}

void TMainWindow::CheckQuantityItems() {
    const QStringList stored = config->ReadModeList();
    try {
        const QList<QAction*> items = quantityMenu->actions();
        for (const QString& name : stored) {
            const auto found = std::find_if(items.begin(), items.end(), [&name](QAction* item) {
                return item->data().toString() == name;
            });
            if (found != items.end()) {
                (*found)->setChecked(true);
            }
        }
    } catch (...) {
        // Dropped on purpose: the items checked so far stay checked.
    }
}

void TMainWindow::ToggleQuantity() {
    SaveQuantityList();
    CreateValueControls();
    FitFormHeight();
}

void TMainWindow::SaveQuantityList() {
    QStringList checked;
    for (QAction* item : quantityMenu->actions()) {
        if (item->isChecked()) {
            checked.append(item->data().toString());
        }
    }
    config->WriteModeList(checked);
}

void TMainWindow::CreateValueControls() {
    valueControlColumn = 1;
    valueControlRowsCount = 0;
    valueControls.clear();
    const QStringList stored = config->ReadModeList();
    try {
        valueControls.push_back(std::make_unique<TValueContainerU>());
        valueControls.push_back(std::make_unique<TValueContainerI>());
        valueControls.push_back(std::make_unique<TValueContainerP>());
        valueControls.push_back(std::make_unique<TValueContainerQ>());
        valueControls.push_back(std::make_unique<TValueContainerK>());
        std::erase_if(valueControls, [&stored](const std::unique_ptr<TVNValueContainer>& panel) {
            return !stored.contains(panel->Title);
        });
        for (const auto& panel : valueControls) {
            panel->setParent(clientArea);
            if (panel->ValueEdit != nullptr && panel->ValueEdit->accessibleName().isEmpty()) {
                panel->ValueEdit->setAccessibleName(panel->Title);
            }
            if (panel->accessibleName().isEmpty()) {
                panel->setAccessibleName(panel->Title);
            }
            PlaceValueControl(*panel);
            panel->show();
        }
    } catch (...) {
        // Dropped on purpose: the grid stays as far as it got.
    }
}

void TMainWindow::PlaceValueControl(TVNValueContainer& control) {
    if (valueControlColumn == 1) {
        ++valueControlRowsCount;
        control.move(10, control.y());
        valueControlColumn = 2;
    } else if (valueControlColumn == 2) {
        control.move(276, control.y());
        valueControlColumn = 1;
    }
    control.move(control.x(), (control.height() + 10) * (valueControlRowsCount - 1) + 130);
}

void TMainWindow::FitFormHeight() {
    if (valueControls.empty()) {
        return;
    }
    const int outerHeight = (valueControls.front()->height() + 10) * valueControlRowsCount + 200;
    // Title bar and borders belong to the window system; what is left is menu bar and client.
    fittedFrameExtra = FrameExtraHeight();
    resize(width(), outerHeight - fittedFrameExtra);
}

// ---- Record and chart ----

void TMainWindow::CreateRecordMenu() {
    recordMenu = mainMenu->addMenu(QStringLiteral("Запись"));
    recordMenu->setObjectName(QStringLiteral("recordMenu"));
    recordMenu->menuAction()->setObjectName(QStringLiteral("recordMenu"));
    recordMenu->setAccessibleName(recordMenu->title());
    startRecordAction = recordMenu->addAction(QStringLiteral("Начать запись"));
    startRecordAction->setObjectName(QStringLiteral("startRecordAction"));
    stopRecordAction = recordMenu->addAction(QStringLiteral("Остановить запись"));
    stopRecordAction->setObjectName(QStringLiteral("stopRecordAction"));
    recordMenu->addSeparator();
    chartAction = recordMenu->addAction(QStringLiteral("График"));
    chartAction->setObjectName(QStringLiteral("chartAction"));
    connect(startRecordAction, &QAction::triggered, this, Guarded([this] { StartRecord(); }));
    connect(stopRecordAction, &QAction::triggered, this, Guarded([this] { StopRecord(); }));
    connect(chartAction, &QAction::triggered, this, Guarded([this] { ShowChart(); }));
    // The menu reports a quantity item after the item's own handler has rebuilt the panels.
    connect(quantityMenu, &QMenu::triggered, this, Guarded([this] {
                if (recording) {
                    recording->SetShown(ShownQuantities());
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
    recording->ShowChart(ShownQuantities());
}

void TMainWindow::UpdateRecordState() {
    const bool running = recording && recording->IsRecording();
    startRecordAction->setEnabled(!running);
    stopRecordAction->setEnabled(running);
    UpdateTitle();
}

void TMainWindow::UpdateTitle() {
    // What would go beside the values sits in the title: the window's size stays as designed.
    QString title = TProfile::Title(profile);
    if (session && session->State() == TInstrumentSession::TState::OutOfLine) {
        title += QStringLiteral(" — нет связи с ") +
                 session->OutSince().toString(QStringLiteral("HH:mm:ss"));
    }
    if (recording && recording->IsRecording()) {
        title += QStringLiteral(" — запись (%1)").arg(recording->Rows());
    }
    setWindowTitle(title);
}

std::vector<int> TMainWindow::ShownQuantities() const {
    std::vector<int> indices;
    indices.reserve(valueControls.size());
    for (const auto& panel : valueControls) {
        indices.push_back(panel->Index);
    }
    return indices;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // The record ends with its last row on the disk, and the chart goes with the window.
    if (recording) {
        recording->Close();
    }
    // No try may open the port behind a closed window.
    session->Close();
    QMainWindow::closeEvent(event);
}
