#include "app/MainForm.h"

#include "app/Reconnector.h"
#include "app/Recording.h"
#include "app/Settings.h"
#include "instrument/ModeList.h"
#include "instrument/ValueContainerI.h"
#include "instrument/ValueContainerK.h"
#include "instrument/ValueContainerP.h"
#include "instrument/ValueContainerQ.h"
#include "instrument/ValueContainerU.h"
#include "link/PortInitializer.h"
#include "platform/AppFonts.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBox.h"
#include "settings/ReconnectConfig.h"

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
const QString mainSection = QStringLiteral("Main");

// The designed client area, below the menu bar.
constexpr int clientWidth = 494;
constexpr int clientHeight = 138;

QRadioButton* MakeRadioButton(QGroupBox* parent, const char* name, const QString& caption, int left,
                              int top, int width, int height) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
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

// The position of the checked button of a list; -1 when none is.
int Checked(const std::vector<QRadioButton*>& buttons) {
    const auto found = std::find_if(buttons.begin(), buttons.end(),
                                    [](const QRadioButton* button) { return button->isChecked(); });
    return found == buttons.end() ? -1 : static_cast<int>(found - buttons.begin());
}

// The toolkit's handler boundary: nothing thrown inside reaches the event loop.
template <typename Handler> auto Guarded(Handler handler) {
    return [handler]() { TMessageBox::Guard(handler); };
}
} // namespace

TForm1::TForm1(TComponentFactory& owner, QWidget* parent) : QMainWindow(parent), factory(owner) {
    // The bare window first: every later step hangs its items and panels on these controls.
    CreateControls();
    CreateMenu();
    // The settings file, read from here on for the shown quantities, the port and the rate.
    config = std::make_unique<TVarnelConfig>(QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"),
                                             QStringLiteral("/Settings.txt"));
    globalConfig = std::make_unique<TGlobalConfig>(config.get());
    // The shown quantities as stored: menu items, their check marks, one panel each, and the
    // window grown to hold them.
    CreateModeItems();
    CheckModeItems();
    CreateValueControls();
    FitFormHeight();
    // The instrument's requests, and the range buttons that turn into write commands.
    cmdManager = std::make_unique<TVarnelCmdManager>();
    InitAmpLimitRadioButtons();
    InitVoltLimitRadioButtons();
    // Disconnected, the link built with its port still closed, and variant /2, which relabels
    // the current range buttons; so the range buttons must exist by now.
    SetDisconnectedState();
    InitDeviceInterface();
    D2Click();
    recording = std::make_unique<TRecording>(*config);
    recording->OnChanged = [this] { UpdateRecordState(); };
    UpdateRecordState();
    reconnector = std::make_unique<TReconnector>(factory);
    reconnector->OnTry = [this] { TMessageBox::Guard([this] { TryReconnect(); }); };
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Varnel"));
    setAccessibleName(QStringLiteral("Varnel"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(TAppFonts::Font(11));

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    Button1 = new QPushButton(QStringLiteral("Подкл."), ClientArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(Button1->text());
    Button1->setGeometry(8, 8, 199, 57);
    Button1->setFont(TAppFonts::Font(32));
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));

    CreateAmperageButtons();
    CreateVoltageButtons();
    ConnectRangeButtons();

    // Tab order: GroupBox1, GroupBox2, Button1; inside a box from left to right.
    const std::array<QWidget*, 12> tabOrder{
        RadioButton1, RadioButton2, RadioButton3, RadioButton4,  RadioButton5,  RadioButton6,
        RadioButton7, RadioButton8, RadioButton9, RadioButton10, RadioButton11, Button1};
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    Timer1 = factory.CreateTimer();
    Timer1->SetEnabled(false);
    Timer1->OnTimer = Guarded([this] { Timer1Timer(); });
}

void TForm1::CreateAmperageButtons() {
    GroupBox2 = new QGroupBox(QStringLiteral("Предел по току"), ClientArea);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setAccessibleName(GroupBox2->title());
    GroupBox2->setGeometry(213, 8, 263, 57);
    GroupBox2->setFont(TAppFonts::Font(21));
    const QFont ampFont = TAppFonts::Font(19);
    RadioButton8 = MakeRadioButton(GroupBox2, "RadioButton8", QStringLiteral("1A"), 11, 30, 63, 17);
    RadioButton9 =
        MakeRadioButton(GroupBox2, "RadioButton9", QStringLiteral("2,5A"), 72, 30, 74, 17);
    RadioButton10 =
        MakeRadioButton(GroupBox2, "RadioButton10", QStringLiteral("5A"), 143, 30, 59, 17);
    RadioButton11 =
        MakeRadioButton(GroupBox2, "RadioButton11", QStringLiteral("10A"), 204, 30, 59, 17);
    const QFont ampCaptionFont =
        CaptionFont({{RadioButton8, {QStringLiteral("0,1A"), QStringLiteral("1A")}},
                     {RadioButton9, {QStringLiteral("0,25A"), QStringLiteral("2,5A")}},
                     {RadioButton10, {QStringLiteral("0,5A"), QStringLiteral("5A")}},
                     {RadioButton11, {QStringLiteral("1A"), QStringLiteral("10A")}}},
                    ampFont.pixelSize());
    for (QRadioButton* button : {RadioButton8, RadioButton9, RadioButton10, RadioButton11}) {
        button->setFont(ampCaptionFont);
    }
}

void TForm1::CreateVoltageButtons() {
    GroupBox1 = new QGroupBox(QStringLiteral("Предел по напряжению"), ClientArea);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setAccessibleName(GroupBox1->title());
    GroupBox1->setGeometry(8, 71, 468, 57);
    GroupBox1->setFont(TAppFonts::Font(16));
    RadioButton1 = MakeRadioButton(GroupBox1, "RadioButton1", QStringLiteral("30V"), 8, 25, 46, 17);
    RadioButton2 =
        MakeRadioButton(GroupBox1, "RadioButton2", QStringLiteral("60V"), 70, 25, 46, 17);
    RadioButton3 =
        MakeRadioButton(GroupBox1, "RadioButton3", QStringLiteral("75V"), 136, 25, 59, 17);
    RadioButton4 =
        MakeRadioButton(GroupBox1, "RadioButton4", QStringLiteral("150V"), 197, 25, 59, 17);
    RadioButton5 =
        MakeRadioButton(GroupBox1, "RadioButton5", QStringLiteral("300V"), 265, 25, 62, 17);
    RadioButton6 =
        MakeRadioButton(GroupBox1, "RadioButton6", QStringLiteral("450V"), 331, 25, 62, 17);
    RadioButton7 =
        MakeRadioButton(GroupBox1, "RadioButton7", QStringLiteral("600V"), 399, 25, 59, 17);
    std::vector<std::pair<QRadioButton*, QStringList>> voltButtons;
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                 RadioButton5, RadioButton6, RadioButton7}) {
        voltButtons.emplace_back(button, QStringList{button->text()});
    }
    // The buttons keep the group's font wherever it fits them.
    const QFont voltCaptionFont = CaptionFont(voltButtons, GroupBox1->font().pixelSize());
    if (voltCaptionFont != GroupBox1->font()) {
        for (const auto& [button, captions] : voltButtons) {
            button->setFont(voltCaptionFont);
        }
    }
}

void TForm1::ConnectRangeButtons() {
    // A radio button's handler runs when it becomes checked, by a click or from code, and not
    // when it is already checked; a disabled group box passes no click to its buttons.
    const std::array<std::pair<QRadioButton*, void (TForm1::*)()>, 11> handlers{{
        {RadioButton1, &TForm1::RadioButton1Click},
        {RadioButton2, &TForm1::RadioButton2Click},
        {RadioButton3, &TForm1::RadioButton3Click},
        {RadioButton4, &TForm1::RadioButton4Click},
        {RadioButton5, &TForm1::RadioButton5Click},
        {RadioButton6, &TForm1::RadioButton6Click},
        {RadioButton7, &TForm1::RadioButton7Click},
        {RadioButton8, &TForm1::RadioButton8Click},
        {RadioButton9, &TForm1::RadioButton9Click},
        {RadioButton10, &TForm1::RadioButton10Click},
        {RadioButton11, &TForm1::RadioButton11Click},
    }};
    for (const auto& [button, handler] : handlers) {
        connect(button, &QRadioButton::toggled, this, [this, handler = handler](bool checked) {
            if (checked) {
                TMessageBox::Guard([this, handler] { (this->*handler)(); });
            }
        });
    }
}

void TForm1::CreateMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setAccessibleName(QStringLiteral("MainMenu1"));

    N1 = MainMenu1->addMenu(QStringLiteral("Выбор прибора"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->menuAction()->setObjectName(QStringLiteral("N1"));
    N1->setAccessibleName(N1->title());
    auto* variants = new QActionGroup(this);
    variants->setExclusive(true);
    D1 = N1->addAction(QStringLiteral("Varnel/1"));
    D2 = N1->addAction(QStringLiteral("Varnel/2"));
    D1->setObjectName(QStringLiteral("D1"));
    D2->setObjectName(QStringLiteral("D2"));
    for (QAction* item : {D1, D2}) {
        item->setCheckable(true);
        item->setActionGroup(variants);
    }
    connect(D1, &QAction::triggered, this, Guarded([this] { D1Click(); }));
    connect(D2, &QAction::triggered, this, Guarded([this] { D2Click(); }));

    N2 = MainMenu1->addAction(QStringLiteral("Порт"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N2, &QAction::triggered, this, Guarded([this] { N2Click(); }));

    N3 = MainMenu1->addMenu(QStringLiteral("Режим"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->menuAction()->setObjectName(QStringLiteral("N3"));
    N3->setAccessibleName(N3->title());

    CreateRecordMenu();

    resize(clientWidth, clientHeight + MainMenu1->sizeHint().height());
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefitWhenTheFrameChanged();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    RefitWhenTheFrameChanged();
}

void TForm1::RefitWhenTheFrameChanged() {
    // Only a new frame refits: a height the user dragged stays until the next menu click.
    if (!valueControls.empty() && FrameExtraHeight() != fittedFrameExtra) {
        FitFormHeight();
    }
}

int TForm1::FrameExtraHeight() const {
    return frameGeometry().height() - geometry().height();
}

// ---- Connect, poll and responses ----

void TForm1::Button1Click() {
    if (isConnected) {
        const bool wasOut = reconnector && reconnector->IsOut();
        SetDisconnectedState();
        if (wasOut) {
            CloseDroppedPort();
        }
        return;
    }
    InitStoredPort();
    devInterface->AddCmd(cmdManager->CreateCmdDisplayP());
    devInterface->SendNextCmd();
}

void TForm1::InitStoredPort() {
    Timer1->SetEnabled(false);
    TPortInitializer initializer(*devInterface);
    const QString rate = globalConfig->portConfig->ReadRate(mainSection);
    const QString port = globalConfig->portConfig->ReadPort(mainSection);
    initializer.InitPort(port, rate);
}

void TForm1::Timer1Timer() {
    try {
        auto read = cmdManager->CreateCmdReadParameters();
        // An exchange that outlasts the period leaves its read waiting: one is enough.
        if (!devInterface->IsCmdWaiting(*read)) {
            devInterface->AddCmd(std::move(read));
        }
        devInterface->SendNextCmd();
    } catch (const std::exception&) {
        SetDisconnectedState();
        TMessageBox::Show(QStringLiteral("Нет соединения"));
    }
}

void TForm1::OnFrameReceived(const TFrame& cmd) {
    if (cmdManager->IsCmdReadParameters(cmd)) {
        const TParameterArray params = cmdManager->ParseParameters(cmd);
        lastReceivedParams = params;
        ShowParameters(params);
        if (!hasRadioButtonBeenClicked) {
            SyncLimitRadioButtons(cmd);
        }
        // Accepted: into the record and the chart, with the ranges now in force.
        if (isConnected && recording) {
            recording->AddResponse(params, currentAmperageLimit, currentVoltageLimit);
        }
    }
    if (cmdManager->IsCmdDisplayP(cmd)) {
        SetConnectedState();
    }
    if (cmdManager->IsCmdChangeLimit(cmd)) {
        hasRadioButtonBeenClicked = false;
        devInterface->SendNextCmd();
    }
}

void TForm1::OnLinkError(const TException& error) {
    if (IsDropToRideOut(error)) {
        RideOutDrop();
        return;
    }
    SetDisconnectedState();
    TMessageBox::Show(error.Message());
}

// ---- Riding out a dropped line ----

bool TForm1::IsDropToRideOut(const TException& error) {
    // Only a line that was in, or is being brought back: a failed "Подкл." says so at once.
    return isConnected && reconnector && TReconnector::IsCurableLinkFailure(error) &&
           TReconnectConfig(*config).ReadAuto();
}

void TForm1::RideOutDrop() {
    // No poll while out: each would only fail again. "Стоп" and the range buttons stay usable.
    Timer1->SetEnabled(false);
    // No reading from before the drop may look current.
    SetValueControlsEmpty();
    if (reconnector->IsOut()) {
        reconnector->Retry();
        return;
    }
    // A range write still waiting for its echo went down with the line.
    if (hasRadioButtonBeenClicked) {
        const int volt = Checked(voltLimitRadioButtons);
        const int amp = Checked(ampLimitRadioButtons);
        if (volt >= 0) {
            droppedVoltChoice = volt;
        }
        if (amp >= 0) {
            droppedAmpChoice = amp;
        }
    }
    reconnector->Begin(QDateTime::currentDateTime());
    UpdateTitle();
}

void TForm1::TryReconnect() {
    if (!TReconnectConfig(*config).ReadAuto()) {
        // The user turned the choice off while the line was out: what it held back comes now.
        SetDisconnectedState();
        TMessageBox::Show(QStringLiteral("Нет соединения"));
        return;
    }
    try {
        InitStoredPort();
    } catch (const std::exception& error) {
        if (TReconnector::IsCurableOpenFailure(error, config->ReadPort(mainSection))) {
            // An adapter still unplugged: nothing shown, nothing written, the next try later.
            reconnector->Retry();
            return;
        }
        // Access refused or no serial port: the box a failed "Подкл." shows, with its reason.
        SetDisconnectedState();
        throw;
    }
    devInterface->AddCmd(cmdManager->CreateCmdDisplayP());
    if (droppedVoltChoice) {
        devInterface->AddCmd(cmdManager->CreateCmdWriteLimitVolt(*droppedVoltChoice));
        hasRadioButtonBeenClicked = true;
    }
    if (droppedAmpChoice) {
        devInterface->AddCmd(cmdManager->CreateCmdWriteLimitAmp(*droppedAmpChoice));
        hasRadioButtonBeenClicked = true;
    }
    devInterface->SendNextCmd();
}

void TForm1::EndDrop() {
    if (!reconnector || !reconnector->IsOut()) {
        return;
    }
    reconnector->End();
    droppedVoltChoice.reset();
    droppedAmpChoice.reset();
    UpdateTitle();
}

void TForm1::CloseDroppedPort() noexcept {
    try {
        devInterface->ClosePort();
    } catch (...) {
        // Dropped on purpose: the port was what failed; the user asked to stop, and stopped it
        // is.
    }
}

void TForm1::ShowParameters(const TParameterArray& params) {
    for (const auto& panel : valueControls) {
        if (panel->Index < 0 || static_cast<std::size_t>(panel->Index) >= params.size()) {
            throw TException(QStringLiteral("Нет значения для панели %1").arg(panel->Title));
        }
        panel->SetValue(static_cast<double>(params[static_cast<std::size_t>(panel->Index)]),
                        currentAmperageLimit, currentVoltageLimit);
    }
}

void TForm1::SetConnectedState() {
    EndDrop();
    isConnected = true;
    Button1->setText(QStringLiteral("Стоп"));
    Button1->setAccessibleName(Button1->text());
    Timer1->SetEnabled(true);
    GroupBox1->setEnabled(true);
    GroupBox2->setEnabled(true);
    Button1->setEnabled(true);
}

void TForm1::SetDisconnectedState() {
    EndDrop();
    isConnected = false;
    Button1->setText(QStringLiteral("Подкл."));
    Button1->setAccessibleName(Button1->text());
    Button1->setEnabled(true);
    Timer1->SetEnabled(false);
    GroupBox1->setEnabled(false);
    GroupBox2->setEnabled(false);
    SetValueControlsEmpty();
}

void TForm1::SetValueControlsEmpty() {
    for (const auto& panel : valueControls) {
        panel->SetEmpty();
    }
}

void TForm1::InitDeviceInterface() {
    callBackObject = std::make_unique<TCallBackObject>();
    callBackObject->Callback = [this](const TFrame& frame) { OnFrameReceived(frame); };
    callBackObject->ShowError = [this](const TException& error) { OnLinkError(error); };
    devInterface = std::make_unique<TDeviceInterface>(factory, callBackObject.get());
    isConnected = false;
}

void TForm1::N2Click() {
    auto* dialog = new TSettingsForm(this);
    dialog->SetDeviceInterfaceAndConfigController(devInterface.get(), config.get());
    dialog->FollowPorts(factory.CreateTimer());
    dialog->show();
}

// ---- Range selectors and variant ----

void TForm1::InitAmpLimitRadioButtons() {
    ampLimitRadioButtons = {RadioButton8, RadioButton9, RadioButton10, RadioButton11};
}

void TForm1::InitVoltLimitRadioButtons() {
    voltLimitRadioButtons = {RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                             RadioButton5, RadioButton6, RadioButton7};
}

void TForm1::ChangeVoltLimit(int index) {
    if (!isClickDisabled && !IsVoltOverLimit(lastReceivedParams, index)) {
        hasRadioButtonBeenClicked = true;
        devInterface->AddCmd(cmdManager->CreateCmdWriteLimitVolt(index));
        if (reconnector && reconnector->IsOut()) {
            droppedVoltChoice = index;
        }
    }
    currentVoltageLimit = VoltLimits.at(static_cast<std::size_t>(index));
}

void TForm1::ChangeAmpLimit(int index) {
    if (!isClickDisabled && !IsAmpOverLimit(lastReceivedParams, index)) {
        hasRadioButtonBeenClicked = true;
        devInterface->AddCmd(cmdManager->CreateCmdWriteLimitAmp(index));
        if (reconnector && reconnector->IsOut()) {
            droppedAmpChoice = index;
        }
    }
    const auto position = static_cast<std::size_t>(index);
    if (D1->isChecked()) {
        currentAmperageLimit = static_cast<double>(AmpLimitsD1.at(position));
    }
    if (D2->isChecked()) {
        currentAmperageLimit = static_cast<double>(AmpLimitsD2.at(position));
    }
}

bool TForm1::IsVoltOverLimit(const TParameterArray& params, int index) const {
    const auto position = static_cast<std::size_t>(TModeList::Catalogue().GetIndexU());
    // Before the first read of the run there is no measured value, and nothing to exceed.
    if (position >= params.size()) {
        return false;
    }
    return static_cast<double>(VoltLimits.at(static_cast<std::size_t>(index))) <
           static_cast<double>(params[position]);
}

bool TForm1::IsAmpOverLimit(const TParameterArray& params, int index) const {
    const auto position = static_cast<std::size_t>(TModeList::Catalogue().GetIndexI());
    if (position >= params.size()) {
        return false;
    }
    float limit = 0;
    if (D1->isChecked()) {
        limit = AmpLimitsD1.at(static_cast<std::size_t>(index));
    }
    if (D2->isChecked()) {
        limit = AmpLimitsD2.at(static_cast<std::size_t>(index));
    }
    return params[position] > limit;
}

void TForm1::SyncLimitRadioButtons(const TFrame& cmd) {
    const int voltIndex = cmdManager->GetLimitIndexU(cmd);
    if (voltIndex < 0 || static_cast<std::size_t>(voltIndex) >= voltLimitRadioButtons.size()) {
        throw TException(
            QStringLiteral("Недопустимый индекс предела по напряжению: %1").arg(voltIndex));
    }
    const int ampIndex = cmdManager->GetLimitIndexI(cmd);
    if (ampIndex < 0 || static_cast<std::size_t>(ampIndex) >= ampLimitRadioButtons.size()) {
        throw TException(QStringLiteral("Недопустимый индекс предела по току: %1").arg(ampIndex));
    }
    QRadioButton* voltButton = voltLimitRadioButtons[static_cast<std::size_t>(voltIndex)];
    QRadioButton* ampButton = ampLimitRadioButtons[static_cast<std::size_t>(ampIndex)];
    isClickDisabled = true;
    try {
        voltButton->setChecked(true);
        ampButton->setChecked(true);
    } catch (...) {
        isClickDisabled = false;
        throw;
    }
    isClickDisabled = false;
}

void TForm1::D1Click() {
    D1->setChecked(true);
    SetAmpCaptionsD1();
}

void TForm1::D2Click() {
    D2->setChecked(true);
    SetAmpCaptionsD2();
}

void TForm1::SetAmpCaptionsD1() {
    SetAmpCaptions(AmpLimitsD1);
}

void TForm1::SetAmpCaptionsD2() {
    SetAmpCaptions(AmpLimitsD2);
}

void TForm1::SetAmpCaptions(const std::array<float, 4>& table) {
    for (std::size_t i = 0; i < ampLimitRadioButtons.size() && i < table.size(); ++i) {
        // General format, two significant digits: "0.25", "2.5", "10"; then the user's separator.
        QString number = QString::number(static_cast<double>(table[i]), 'g', 2);
        number.replace(QChar('.'), TFormatSettings::DecimalSeparator());
        const QString caption = number + QChar('A');
        ampLimitRadioButtons[i]->setText(caption);
        ampLimitRadioButtons[i]->setAccessibleName(caption);
    }
}

// ---- Quantity menu and panel grid ----

void TForm1::CreateModeItems() {
    for (const TMode& mode : TModeList::Catalogue().modes) {
        auto* item = new QAction(mode.Name, this);
        // The name is kept apart from the text: some desktops add accelerator marks to the text.
        item->setData(mode.Name);
        item->setCheckable(true);
        // Qt toggles a checkable action before it emits triggered.
        connect(item, &QAction::triggered, this,
                [this, item]() { TMessageBox::Guard([this, item] { ModeItemClick(item); }); });
        N3->addAction(item);
    }
}

void TForm1::CheckModeItems() {
    const QStringList stored = config->ReadModeList();
    try {
        const QList<QAction*> items = N3->actions();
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

void TForm1::ModeItemClick(QAction*) {
    SaveModeList();
    CreateValueControls();
    FitFormHeight();
}

void TForm1::SaveModeList() {
    QStringList checked;
    for (QAction* item : N3->actions()) {
        if (item->isChecked()) {
            checked.append(item->data().toString());
        }
    }
    config->WriteModeList(checked);
}

void TForm1::FreeValueControls() {
    currentValueControlColNum = 1;
    valueControlRowsCount = 0;
    valueControls.clear();
}

void TForm1::CreateValueControls() {
    FreeValueControls();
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
            panel->setParent(ClientArea);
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

void TForm1::PlaceValueControl(TVNValueContainer& control) {
    if (currentValueControlColNum == 1) {
        ++valueControlRowsCount;
        control.move(10, control.y());
        currentValueControlColNum = 2;
    } else if (currentValueControlColNum == 2) {
        control.move(276, control.y());
        currentValueControlColNum = 1;
    }
    control.move(control.x(), (control.height() + 10) * (valueControlRowsCount - 1) + 130);
}

void TForm1::FitFormHeight() {
    if (valueControls.empty()) {
        return;
    }
    const int outerHeight = (valueControls.front()->height() + 10) * valueControlRowsCount + 200;
    // Title bar and borders belong to the window system; what is left is menu bar and client.
    fittedFrameExtra = FrameExtraHeight();
    resize(width(), outerHeight - fittedFrameExtra);
}

// ---- Record and chart ----

void TForm1::CreateRecordMenu() {
    N4 = MainMenu1->addMenu(QStringLiteral("Запись"));
    N4->setObjectName(QStringLiteral("N4"));
    N4->menuAction()->setObjectName(QStringLiteral("N4"));
    N4->setAccessibleName(N4->title());
    N5 = N4->addAction(QStringLiteral("Начать запись"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = N4->addAction(QStringLiteral("Остановить запись"));
    N6->setObjectName(QStringLiteral("N6"));
    N4->addSeparator();
    N7 = N4->addAction(QStringLiteral("График"));
    N7->setObjectName(QStringLiteral("N7"));
    connect(N5, &QAction::triggered, this, Guarded([this] { N5Click(); }));
    connect(N6, &QAction::triggered, this, Guarded([this] { N6Click(); }));
    connect(N7, &QAction::triggered, this, Guarded([this] { N7Click(); }));
    QAction* openRecord = N4->addAction(QStringLiteral("Открыть запись…"));
    openRecord->setObjectName(QStringLiteral("OpenRecordAction"));
    connect(openRecord, &QAction::triggered, this,
            Guarded([this] { recording->ChooseRecord(this); }));
    // The menu reports a quantity item after the item's own handler has rebuilt the panels.
    connect(N3, &QMenu::triggered, this, Guarded([this] {
                if (recording) {
                    recording->SetShown(ShownQuantities());
                }
            }));
}

void TForm1::N5Click() {
    recording->Start();
}

void TForm1::N6Click() {
    recording->Stop();
}

void TForm1::N7Click() {
    recording->ShowChart(ShownQuantities());
}

void TForm1::UpdateRecordState() {
    const bool running = recording && recording->IsRecording();
    N5->setEnabled(!running);
    N6->setEnabled(running);
    UpdateTitle();
}

void TForm1::UpdateTitle() {
    // What would go beside the values sits in the title: the window's size stays as designed.
    QString title = QStringLiteral("Varnel");
    if (reconnector && reconnector->IsOut()) {
        title += QStringLiteral(" — нет связи с ") +
                 reconnector->Since().toString(QStringLiteral("HH:mm:ss"));
    }
    if (recording && recording->IsRecording()) {
        title += QStringLiteral(" — запись (%1)").arg(recording->Rows());
    }
    setWindowTitle(title);
}

std::vector<int> TForm1::ShownQuantities() const {
    std::vector<int> indices;
    indices.reserve(valueControls.size());
    for (const auto& panel : valueControls) {
        indices.push_back(panel->Index);
    }
    return indices;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The record ends with its last row on the disk, and the chart goes with the window.
    if (recording) {
        recording->Close();
    }
    // No try may open the port behind a closed window.
    if (reconnector && reconnector->IsOut()) {
        SetDisconnectedState();
        CloseDroppedPort();
    }
    QMainWindow::closeEvent(event);
}
