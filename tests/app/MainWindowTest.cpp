/*
 * Tests the main window from the outside: its layout and menus, then connecting, polling, stopping
 * and failing, then the panels that follow the quantity menu. A typical test writes a settings
 * file, builds the window on it, connects, polls, and compares texts, written bytes, message boxes
 * or the stored Modes line. Time is virtual, so expected moments are exact to the millisecond.
 * Tests that run a table of cases destroy the window between cases but share one harness and one
 * factory.
 */
#include "instrument/ModeList.h"
#include "tests/app/FormTestBase.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSysInfo>
#include <utility>

#include "platform/AppFonts.h"

namespace {

using Instrument = TInstrumentModel;

// In menu order, which is also the grid order. The tests that expect five empty texts rely on
// there being five names.
const QString allModes =
    QStringLiteral("Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности");

class MainWindowTest : public FormTestBase {
protected:
    // Compares the whole caption, so an item has to be fetched before a test changes the menu
    // texts. Null when no caption matches.
    QAction* ModeItem(const QString& caption) {
        for (QAction* item : form->quantityMenu->actions()) {
            if (item->text() == caption) {
                return item;
            }
        }
        return nullptr;
    }
    QStringList CheckedModeItems() {
        QStringList checked;
        for (QAction* item : form->quantityMenu->actions()) {
            if (item->isChecked()) {
                checked.append(item->text());
            }
        }
        return checked;
    }
    // Keeps the same port as the default settings, so Connect works with any list of modes.
    static QString Settings(const QString& modes) {
        return QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=") + modes + QChar('\n');
    }
};

// ---- The form as designed ----

struct TControlCase {
    // Object names of the control and of its parent; the geometry is relative to that parent. A
    // button at (11, 30) in the box at (213, 8) stands at (224, 38) of the client area.
    const char* name;
    const char* parent;
    QRect geometry;
    QString caption;
    int pixelSize;
};

TEST_F(MainWindowTest, ControlsSitWhereDesignedWithTheirCaptionsAndFonts) {
    MakeForm();
    form->show();
    const std::vector<TControlCase> cases{
        {"connectButton", "clientArea", {8, 8, 199, 57}, QStringLiteral("Подкл."), 32},
        {"currentRangeBox", "clientArea", {213, 8, 263, 57}, QStringLiteral("Предел по току"), 21},
        {"currentRangeButton0", "currentRangeBox", {11, 30, 63, 17}, QStringLiteral("1A"), 19},
        {"currentRangeButton1", "currentRangeBox", {72, 30, 74, 17}, QStringLiteral("2.5A"), 19},
        {"currentRangeButton2", "currentRangeBox", {143, 30, 59, 17}, QStringLiteral("5A"), 19},
        {"currentRangeButton3", "currentRangeBox", {204, 30, 59, 17}, QStringLiteral("10A"), 19},
        {"voltageRangeBox",
         "clientArea",
         {8, 71, 468, 57},
         QStringLiteral("Предел по напряжению"),
         16},
        {"voltageRangeButton0", "voltageRangeBox", {8, 25, 46, 17}, QStringLiteral("30V"), 16},
        {"voltageRangeButton1", "voltageRangeBox", {70, 25, 46, 17}, QStringLiteral("60V"), 16},
        {"voltageRangeButton2", "voltageRangeBox", {136, 25, 59, 17}, QStringLiteral("75V"), 16},
        {"voltageRangeButton3", "voltageRangeBox", {197, 25, 59, 17}, QStringLiteral("150V"), 16},
        {"voltageRangeButton4", "voltageRangeBox", {265, 25, 62, 17}, QStringLiteral("300V"), 16},
        {"voltageRangeButton5", "voltageRangeBox", {331, 25, 62, 17}, QStringLiteral("450V"), 16},
        {"voltageRangeButton6", "voltageRangeBox", {399, 25, 59, 17}, QStringLiteral("600V"), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        // Fatal, because the lines below use the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(control->geometry(), c.geometry);
        EXPECT_EQ(control->font().pixelSize(), c.pixelSize);
        // Buttons and group boxes share no caption call, so each kind is asked in its own way. A
        // control of another kind would leave the caption empty and fail the comparison.
        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            caption = button->text();
            // No range is marked before an instrument has reported one.
            EXPECT_FALSE(button->isChecked());
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            caption = box->title();
        }
        EXPECT_EQ(caption, c.caption);
        // A screen reader is given the words that the screen shows.
        EXPECT_EQ(control->accessibleName(), c.caption);
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->clientArea->size(), QSize(494, 138));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The period is set from the start although the timer stands still until a connection. Poll()
    // counts on these 1000 ms when it waits 400 ms after a tick.
    EXPECT_FALSE(PollTimer().Enabled());
    EXPECT_EQ(PollTimer().Interval(), 1000);
}

TEST_F(MainWindowTest, MenuHoldsTheVariantsThePortAndTheQuantitiesWithoutAcceleratorMarks) {
    MakeForm();
    QStringList top;
    for (QAction* item : form->mainMenu->actions()) {
        top.append(item->text());
    }
    EXPECT_EQ(top, (QStringList{QStringLiteral("Выбор прибора"), QStringLiteral("Порт"),
                                QStringLiteral("Режим"), QStringLiteral("Запись")}));
    EXPECT_EQ(form->variant1Action->text(), QStringLiteral("Varnel/1"));
    EXPECT_EQ(form->variant2Action->text(), QStringLiteral("Varnel/2"));
    // Checked for null first, since isExclusive() is called through it below.
    ASSERT_NE(form->variant1Action->actionGroup(), nullptr);
    EXPECT_EQ(form->variant1Action->actionGroup(), form->variant2Action->actionGroup());
    EXPECT_TRUE(form->variant1Action->actionGroup()->isExclusive());
    // Variant /2 at every start.
    EXPECT_FALSE(form->variant1Action->isChecked());
    EXPECT_TRUE(form->variant2Action->isChecked());

    QStringList modes;
    for (QAction* item : form->quantityMenu->actions()) {
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->isChecked());
        modes.append(item->text());
    }
    // Compared with the catalogue itself rather than a typed list, so names and order have one
    // source.
    QStringList catalogue;
    for (const TMode& mode : TModeList::Catalogue().modes) {
        catalogue.append(mode.Name);
    }
    EXPECT_EQ(modes, catalogue);
    // Joined into one text, so a mark in whichever caption is found by a single count.
    EXPECT_EQ(modes.join(QString()).count(QChar('&')), 0);
}

TEST_F(MainWindowTest, TabOrderRunsThroughTheVoltageBoxTheCurrentBoxThenTheButton) {
    MakeForm();
    const QList<QWidget*> expected{
        form->voltageRangeButtons[0], form->voltageRangeButtons[1], form->voltageRangeButtons[2],
        form->voltageRangeButtons[3], form->voltageRangeButtons[4], form->voltageRangeButtons[5],
        form->voltageRangeButtons[6], form->currentRangeButtons[0], form->currentRangeButtons[1],
        form->currentRangeButtons[2], form->currentRangeButtons[3], form->connectButton};
    QList<QWidget*> chain;
    QWidget* widget = form->voltageRangeButtons[0];
    // The focus chain is a ring of widgets that also holds ones of no interest here, so only the
    // expected ones are collected, each once. The limit of 100 steps ends the walk when one of
    // them is not in the ring.
    for (int i = 0; i < 100 && chain.size() < expected.size(); ++i) {
        if (expected.contains(widget) && !chain.contains(widget)) {
            chain.append(widget);
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(chain, expected);
}

TEST_F(MainWindowTest, EveryControlCarriesAnAccessibleName) {
    // Value boxes exist only for checked quantities, so all five are checked to have them in the
    // search.
    MakeForm(Settings(allModes));
    form->show();
    // Counted so that a search which finds too few widgets fails instead of passing with nothing
    // examined.
    int named = 0;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // Qt's own helpers, such as the menu bar's hidden overflow button, are not ours to name.
        if (widget->objectName().startsWith(QStringLiteral("qt_"))) {
            continue;
        }
        if (qobject_cast<QAbstractButton*>(widget) != nullptr ||
            qobject_cast<QGroupBox*>(widget) != nullptr ||
            qobject_cast<QLineEdit*>(widget) != nullptr) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
            ++named;
        }
    }
    // connectButton, two boxes, eleven radio buttons, five value boxes.
    EXPECT_EQ(named, 19);
    QStringList valueBoxes;
    for (const auto& panel : form->ValueControls()) {
        valueBoxes.append(panel->ValueEdit->accessibleName());
    }
    EXPECT_EQ(valueBoxes, PanelTitles());
}

// ---- Connect, poll and stop ----

TEST_F(MainWindowTest, ConnectSendsTheDisplayCommandAndItsEchoStartsThePollOnePeriodLater) {
    MakeForm();
    // The command goes out within the click: the clock has not moved when the writes are compared.
    form->connectButton->click();
    EXPECT_EQ(Writes(), QList<QByteArray>{Instrument::DisplayRequest()});
    EXPECT_TRUE(Port().Calls().contains(QStringLiteral("SetPort COM5")));
    // Connecting: nothing changes until the echo.
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    // The range boxes open only with the connection, so no range can be picked while the echo is
    // awaited.
    EXPECT_FALSE(form->voltageRangeBox->isEnabled());
    EXPECT_FALSE(PollTimer().Enabled());

    // Steps by one millisecond and stops in the very one that connects, which makes the count of
    // the period below exact.
    ASSERT_TRUE(AdvanceUntil([this] { return form->IsConnected(); }));
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
    EXPECT_EQ(form->connectButton->accessibleName(), QStringLiteral("Стоп"));
    EXPECT_TRUE(form->voltageRangeBox->isEnabled());
    EXPECT_TRUE(form->currentRangeBox->isEnabled());
    EXPECT_TRUE(form->connectButton->isEnabled());
    EXPECT_TRUE(PollTimer().Enabled());
    EXPECT_TRUE(harness.boxes.empty());

    // The first read goes out one poll period after the echo, not at once.
    Clock().Advance(PollTimer().Interval() - 1);
    // 999 ms after the echo the display command is still the sole write; the next millisecond
    // brings the read.
    EXPECT_EQ(Writes().size(), 1);
    Clock().Advance(1);
    EXPECT_EQ(Writes(),
              (QList<QByteArray>{Instrument::DisplayRequest(), Instrument::ReadRequest()}));
}

TEST_F(MainWindowTest, ConnectAgainWhileTheEchoIsAwaitedRunsTheWholePathAgain) {
    MakeForm();
    // Silence keeps the window in the connecting state for the second click.
    instrument.answering = false;
    form->connectButton->click();
    Clock().Advance(100);
    form->connectButton->click();
    // The second click does not join the attempt under way: it opens the port once more and sends
    // the command once more. Two writes also show that no resend fell into the 100 ms between the
    // clicks.
    EXPECT_EQ(Port().Calls().count(QStringLiteral("Open")), 2);
    EXPECT_EQ(Writes(),
              (QList<QByteArray>{Instrument::DisplayRequest(), Instrument::DisplayRequest()}));
    instrument.answering = true;
    // The next resend of the display command is answered and connects.
    EXPECT_TRUE(AdvanceUntil([this] { return form->IsConnected(); }));
}

TEST_F(MainWindowTest, StopEmptiesThePanelsLeavesThePortOpenAndStillTakesALateResponse) {
    MakeForm(Settings(QStringLiteral("Напряжение,Ток")));
    Connect();
    Poll();
    // Shows that there was something to empty, or the check after the stop would prove nothing.
    EXPECT_FALSE(PanelTexts().join(QString()).isEmpty());

    // Stop between a tick and its response.
    instrument.values[0] = 231.5f;
    const qint64 next = PollTimer().NextTick();
    // Stops exactly on the tick: the read is out and its answer is still on the way when the
    // button is pressed.
    Clock().Advance(static_cast<int>(next - Clock().Now()));
    form->connectButton->click();
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    EXPECT_FALSE(PollTimer().Enabled());
    EXPECT_FALSE(form->voltageRangeBox->isEnabled());
    EXPECT_FALSE(form->currentRangeBox->isEnabled());
    EXPECT_EQ(PanelTexts(), (QStringList{QString(), QString()}));
    // The open port is what lets the late answer arrive at all.
    EXPECT_TRUE(Port().Connected());

    Clock().Advance(400);
    // 2.5 and 300 are the ranges in force after the first poll; the stop does not reset them. The
    // late value is shown although the window stays disconnected.
    EXPECT_EQ(PanelTexts().at(0), Expected(*form->ValueControls()[0], 231.5f, 2.5, 300));
    EXPECT_FALSE(form->IsConnected());
    // The display command, the read of the first poll and the read of the last tick: stopping
    // sends nothing.
    EXPECT_EQ(Writes().size(), 3);
}

TEST_F(MainWindowTest, ClosingWhileConnectedAsksNothingWritesNothingAndReleasesThePort) {
    MakeForm(Settings(QStringLiteral("Ток")));
    Connect();
    Poll();
    // Noted now because the port is looked up by number after the window, and the port with it, is
    // gone.
    const int port = factory.PortCount() - 1;
    ASSERT_TRUE(Port().Connected());
    const QString stored = harness.ReadSettings();
    form->show();
    // True means that nothing held the window open, such as a question to the user.
    EXPECT_TRUE(form->close());
    form.reset();
    EXPECT_FALSE(factory.PortAlive(port));
    // The factory keeps the number of each timer it made and gives null for one that was
    // destroyed, so this covers every timer of the window.
    for (int i = 0; i < factory.TimerCount(); ++i) {
        EXPECT_EQ(factory.Timer(i), nullptr) << i;
    }
    // Nothing left to tick once the window is gone.
    Clock().Advance(3000);
    // The whole text is compared, so a key added, dropped or rewritten on closing would show.
    EXPECT_EQ(harness.ReadSettings(), stored);
    EXPECT_TRUE(harness.boxes.empty());
}

// Each reason the system gives for a refused port reaches the user under "Нет соединения.",
// in the same box, with what to do about it; the window stays as a failed connect leaves it.
TEST_F(MainWindowTest, AFailedConnectSaysWhyTheSystemRefusedThePort) {
    // One refusal, the port name stored in the settings, and the phrases the detail must contain
    // on each system.
    struct TReasonCase {
        const char* name;
        TPortFailure::TReason reason;
        QString port;
        // The words of the system's own text: Linux names the device's path and its group,
        // Windows the port as picked and no group (a Windows port has none to join).
        QStringList linuxSays;
        QStringList windowsSays;
    };
    const std::vector<TReasonCase> cases{
        {"access refused",
         TPortFailure::TReason::AccessRefused,
         QStringLiteral("/dev/varnel-test-no-such"),
         {QStringLiteral("/dev/varnel-test-no-such"), QStringLiteral("нет на него прав"),
          QStringLiteral("группу dialout"), QStringLiteral("войдите заново")},
         {QStringLiteral("/dev/varnel-test-no-such"), QStringLiteral("нет на него прав"),
          QStringLiteral("Попросите администратора")}},
        {"no such device",
         TPortFailure::TReason::NoSuchDevice,
         QStringLiteral("ttyUSB0"),
         {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Подключите адаптер"),
          QStringLiteral("другой порт в меню «Порт»")},
         {QStringLiteral("Порта ttyUSB0 в системе нет"), QStringLiteral("Подключите адаптер"),
          QStringLiteral("другой порт в меню «Порт»")}},
        {"no port chosen",
         TPortFailure::TReason::NoSuchDevice,
         QString(),
         {QStringLiteral("Порт не выбран"), QStringLiteral("меню «Порт»")},
         {QStringLiteral("Порт не выбран"), QStringLiteral("меню «Порт»")}},
        {"in use",
         TPortFailure::TReason::InUse,
         QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
         {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
          QStringLiteral("занят другой программой")},
         {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
          QStringLiteral("занят другой программой"), QStringLiteral("второе окно Varnel")}},
        {"not a serial device",
         TPortFailure::TReason::NotSerial,
         QStringLiteral("/dev/null"),
         {QStringLiteral("/dev/null не последовательный порт"),
          QStringLiteral("другой порт в меню «Порт»")},
         {QStringLiteral("/dev/null не последовательный порт"),
          QStringLiteral("другой порт в меню «Порт»")}},
    };
    // Asked at run time, so both lists are compiled everywhere and one table serves both systems.
    const bool onWindows = QSysInfo::productType() == QLatin1String("windows");
    for (const TReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        // MakeForm builds the new window before its assignment destroys the old one. Without this
        // reset two windows would exist at once during the change.
        form.reset();
        harness.boxes.clear();
        MakeForm(QStringLiteral("[Main]\nPort=") + c.port + QStringLiteral("\n"));
        TScriptedPort& port = Port();
        // Set once the window is built, because the window's own construction makes the port. The
        // refusal covers the first open, so the second click gets through.
        port.FailOpen(c.reason, 1);
        form->connectButton->click();
        ASSERT_EQ(harness.boxes.size(), 1u);
        const TFormHarness::TBox& box = harness.boxes.front();
        EXPECT_EQ(box.kind, TMessageBox::TKind::Error);
        EXPECT_EQ(box.text, QStringLiteral("Нет соединения."));
        // Two checks on one text: this one ties the box to what the port layer says, and the
        // phrases below tie that text to what the user needs to read. Without the phrases, a
        // detail that lost its advice would still match itself.
        EXPECT_EQ(box.detail, TPortFailure::Error(c.reason, c.port).Detail());
        for (const QString& words : onWindows ? c.windowsSays : c.linuxSays) {
            EXPECT_TRUE(box.detail.contains(words))
                << words.toStdString() << " in " << box.detail.toStdString();
        }
        // A refused port gets no command, not even the first one.
        EXPECT_TRUE(port.Writes().isEmpty());
        EXPECT_FALSE(form->IsConnected());
        EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
        EXPECT_FALSE(PollTimer().Enabled());
        // The next try, with the cause gone, connects.
        form->connectButton->click();
        EXPECT_TRUE(AdvanceUntil([this] { return form->IsConnected(); }));
        // Still the box of the first click; the successful one opens none.
        EXPECT_EQ(harness.boxes.size(), 1u);
    }
}

// Without Tahoma the wider fallback face would cut the range captions ("30\\"); the buttons
// keep their places and take a face or size in which every caption of both variants is whole.
TEST_F(MainWindowTest, RangeCaptionsStayWholeWithoutTahoma) {
    // A process-wide switch, needed just while the window is built, since that is when the faces
    // are chosen. It is turned back before the first check, so a failing one cannot leave Tahoma
    // hidden for later tests.
    TAppFonts::SetTahomaHidden(true);
    MakeForm();
    TAppFonts::SetTahomaHidden(false);
    form->show();
    // The button's width has to hold the round mark, the gap after it and the caption. The caption
    // is an argument because a current button must also have room for the one it shows under the
    // other variant.
    const auto fits = [](QRadioButton* button, const QString& caption) {
        QStyleOptionButton option;
        option.initFrom(button);
        const int indicator =
            button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, button) +
            button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, button);
        return indicator + QFontMetrics(button->font()).horizontalAdvance(caption) <=
               button->width();
    };
    for (QRadioButton* button :
         {form->voltageRangeButtons[0], form->voltageRangeButtons[1], form->voltageRangeButtons[2],
          form->voltageRangeButtons[3], form->voltageRangeButtons[4], form->voltageRangeButtons[5],
          form->voltageRangeButtons[6]}) {
        // Makes sure that a replacement face is in use; with Tahoma still there the measurements
        // would say nothing about it.
        EXPECT_NE(button->font().family(), QStringLiteral("Tahoma"));
        EXPECT_TRUE(fits(button, button->text())) << button->text().toStdString();
    }
    // Each current button with its captions under both variants: the first reads "0,1A" under one
    // and "1A" under the other. The longer one decides whether the face is small enough.
    const std::vector<std::pair<QRadioButton*, QStringList>> amps{
        {form->currentRangeButtons[0], {QStringLiteral("0,1A"), QStringLiteral("1A")}},
        {form->currentRangeButtons[1], {QStringLiteral("0,25A"), QStringLiteral("2,5A")}},
        {form->currentRangeButtons[2], {QStringLiteral("0,5A"), QStringLiteral("5A")}},
        {form->currentRangeButtons[3], {QStringLiteral("1A"), QStringLiteral("10A")}}};
    for (const auto& [button, captions] : amps) {
        for (const QString& caption : captions) {
            EXPECT_TRUE(fits(button, caption)) << caption.toStdString();
        }
    }
    // The fit must come from the face or its size, not from a wider button: this is the designed
    // place.
    EXPECT_EQ(form->voltageRangeButtons[0]->geometry(), QRect(8, 25, 46, 17));
}

// One way to fail before the port is open: the operation that fails, and whether its error is a
// foreign one.
struct TConnectFailure {
    const char* name;
    TPortOp op;
    bool foreign;
};

TEST_F(MainWindowTest, APortThatCannotBeOpenedShowsTheErrorBoxAndStaysDisconnected) {
    const std::vector<TConnectFailure> cases{
        {"open refused", TPortOp::Open, false},
        {"open fails with a foreign error", TPortOp::Open, true},
        {"port name refused", TPortOp::SetPort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        harness.boxes.clear();
        MakeForm();
        TScriptedPort& port = Port();
        port.Fail(c.op, 1, c.foreign);
        form->connectButton->click();
        // Boxes are compared whole, with their kind and detail, so this also says that these
        // failures add no second text.
        EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                     TFormHarness::Error(QStringLiteral("Нет соединения."))});
        EXPECT_TRUE(port.Writes().isEmpty());
        // Three poll periods, in which neither a late retry nor a timer may change the state.
        Clock().Advance(3000);
        EXPECT_FALSE(form->IsConnected());
        EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
        EXPECT_FALSE(PollTimer().Enabled());
        EXPECT_FALSE(form->voltageRangeBox->isEnabled());

        // Pressing again tries again.
        form->connectButton->click();
        // Fatal, since front() of an empty list is undefined.
        ASSERT_EQ(port.Writes().size(), 1);
        EXPECT_EQ(port.Writes().front().bytes, Instrument::DisplayRequest());
        EXPECT_TRUE(AdvanceUntil([this] { return form->IsConnected(); }));
        EXPECT_EQ(harness.boxes.size(), 1u);
    }
}

// The order matters to the user: whoever reads the box must already see a stopped window behind
// it, with empty panels and no polling.
TEST_F(MainWindowTest, ALinkErrorDisconnectsBeforeTheMessageBoxOpens) {
    MakeForm(Settings(allModes));
    Connect();
    Poll();
    struct TSeen {
        bool connected;
        bool polling;
        bool boxesEnabled;
        QString caption;
        QStringList panels;
    };
    std::vector<TSeen> seen;
    // The state is copied inside the hook. Looked at after the box, it would be the same whether
    // the window disconnected before or after opening it.
    harness.onBox = [&](const TFormHarness::TBox&) {
        seen.push_back({form->IsConnected(), PollTimer().Enabled(),
                        form->voltageRangeBox->isEnabled(), form->connectButton->text(),
                        PanelTexts()});
    };
    instrument.answering = false;
    ASSERT_TRUE(AdvanceUntil([this] { return !harness.boxes.empty(); }));
    // A lost link is a plain message without a full stop, while a failed connect is an error box
    // reading "Нет соединения." with one. The exact comparison keeps the two apart.
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Нет соединения"))});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].connected);
    EXPECT_FALSE(seen[0].polling);
    EXPECT_FALSE(seen[0].boxesEnabled);
    EXPECT_EQ(seen[0].caption, QStringLiteral("Подкл."));
    // One empty text for each of the five panels: they stay on screen and lose their values.
    EXPECT_EQ(seen[0].panels, QStringList(5, QString()));
}

TEST_F(MainWindowTest, AnswersInLatePiecesEndInOneBoxAQuietLineAndAWorkingReconnect) {
    MakeForm(Settings(allModes));
    Connect();
    Poll();
    // Every answer now comes in pieces of 8 bytes, 60 ms apart: each piece looks like a
    // response of its own.
    Port().SetResponder([this](const QByteArray& request) { return instrument.Answer(request); },
                        10, 8, 60);
    ASSERT_TRUE(AdvanceUntil([this] { return !harness.boxes.empty(); }));
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Неизвестная ошибка."))});
    // The counts at the moment of the box are the base line: pieces still arriving in the next
    // five seconds must cause neither a write nor a second box.
    const qsizetype writes = Port().Writes().size();
    const qint64 shown = Clock().Now();
    Clock().Advance(5000);
    EXPECT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(Port().Writes().size(), writes);
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(PanelTexts(), QStringList(5, QString()));
    for (int i = 0; i < factory.TimerCount(); ++i) {
        // Timers destroyed in the meantime are null here and have nothing to check.
        if (factory.Timer(i) != nullptr) {
            EXPECT_FALSE(factory.Timer(i)->Enabled()) << i;
        }
    }
    // Strictly earlier: nothing is sent even in the millisecond in which the box opens.
    EXPECT_LT(Port().Writes().last().time, shown);

    // Whole answers again, on the same port and window, so the reconnect has to recover from
    // whatever the pieces left behind.
    Port().SetResponder([this](const QByteArray& request) { return instrument.Answer(request); },
                        10);
    // Cleared so that the last check speaks of the reconnect alone.
    harness.boxes.clear();
    Connect();
    Poll();
    EXPECT_EQ(PanelTexts().at(0),
              Expected(*form->ValueControls()[0], instrument.values[0], 2.5, 300));
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(MainWindowTest, ATickThatMeetsAResendWaitsForTheAnswerAndPilesUpNoReads) {
    MakeForm(Settings(allModes));
    Connect();
    Poll();
    // The next three writes go unanswered; the fourth is answered.
    int silent = 3;
    // `silent` is shared by reference and counts down with each request: at 3, 2 and 1 the answer
    // is empty, from 0 on the instrument answers.
    Port().SetResponder(
        [this, &silent](const QByteArray& request) {
            return silent-- > 0 ? QByteArray() : instrument.Answer(request);
        },
        10);
    // Drops the display command and the reads so far, so the times below begin with the tick under
    // test.
    Port().ClearWrites();
    const qint64 tick = PollTimer().NextTick();
    // Reaches 100 ms past the second tick after this one, so the ticks at 1000 and 2000 both fall
    // into the window.
    Clock().Advance(static_cast<int>(tick - Clock().Now()) + 2100);
    QList<qint64> times;
    for (const TScriptedWrite& write : Port().Writes()) {
        // Relative to the tick: the read at 0 and its resends at 500 and 1000 get no answer, the
        // one at 1500 does. The held-back read follows at 1556, and the tick at 2000 comes on
        // schedule, not shifted by the delay.
        times.append(write.time - tick);
    }
    // Resends at 500, 1000 and 1500; the tick at 1000 sends its read once the answer is in.
    EXPECT_EQ(times, (QList<qint64>{0, 500, 1000, 1500, 1556, 2000}));
    // A resend repeats the read byte for byte, so all six writes are equal.
    EXPECT_EQ(Writes(), QList<QByteArray>(6, Instrument::ReadRequest()));
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_TRUE(form->IsConnected());
}

// ---- Values in their panels ----

TEST_F(MainWindowTest, EachPanelGetsItsOwnQuantityFirstWithZeroLimitsThenWithTheRangesInForce) {
    const std::vector<QString> cases{
        QStringLiteral("Напряжение,Коэф. мощности"),
        QStringLiteral("Ток,Полная мощность"),
        allModes,
    };
    for (const QString& modes : cases) {
        SCOPED_TRACE(modes.toStdString());
        form.reset();
        MakeForm(Settings(modes));
        // A fresh model for each case, since the one before left its values and ranges changed.
        // The responder holds the fixture and not the model, so it answers from the new one.
        instrument = TInstrumentModel();
        instrument.values = {120.25f, 3.5f, 402.75f, 420.5f, 0.9583f};
        // Positions in the lists of range buttons: 30, 60, 75, 150, 300 puts 300 V at index 4, and
        // 1, 2.5, 5, 10 puts 10 A at index 3.
        instrument.voltIndex = 4;
        instrument.ampIndex = 3;
        Connect();
        Poll();
        // One panel more than there are commas: the first case has one comma and two panels.
        ASSERT_EQ(form->ValueControls().size(),
                  static_cast<std::size_t>(modes.count(QChar(',')) + 1));
        for (const auto& panel : form->ValueControls()) {
            // Taken by the panel's quantity, not by its place in the grid: in the first case the
            // second panel has index 4 and shows 0.9583.
            const auto value = instrument.values.at(static_cast<std::size_t>(panel->Index));
            // Zero limits, because the first read is shown before the ranges have been taken from
            // the instrument.
            EXPECT_EQ(panel->ValueEdit->text(), Expected(*panel, value, 0, 0));
        }
        // The sync set the ranges that the instrument reported; the next read uses them.
        EXPECT_EQ(form->Session().VoltageRange(), 300);
        EXPECT_EQ(form->Session().CurrentRange(), 10.0);
        instrument.values = {99.5f, 0.125f, 12.375f, 13.5f, 0.5f};
        Poll();
        for (const auto& panel : form->ValueControls()) {
            const auto value = instrument.values.at(static_cast<std::size_t>(panel->Index));
            EXPECT_EQ(panel->ValueEdit->text(), Expected(*panel, value, 10.0, 300));
        }
    }
}

// ---- Quantity menu and panel grid ----

TEST_F(MainWindowTest, FirstStartChecksNothingShowsNoPanelAndKeepsTheDesignedSize) {
    MakeForm();
    form->show();
    EXPECT_TRUE(CheckedModeItems().isEmpty());
    EXPECT_TRUE(form->ValueControls().empty());
    EXPECT_EQ(form->clientArea->size(), QSize(494, 138));
    // Opening the window must not write the key: a missing list stays missing until the user
    // clicks.
    EXPECT_TRUE(harness.ReadSettings().indexOf(QStringLiteral("Modes")) < 0);
}

struct TPlace {
    QString title;
    QPoint position;
};

// A stored list, the panels it must give in grid order, and the window's height with menu and
// frame.
struct TGridCase {
    QString stored;
    std::vector<TPlace> places;
    int outerHeight;
};

TEST_F(MainWindowTest, PanelsFillTheGridRowByRowAndTheWindowHeightFollows) {
    const QString u = QStringLiteral("Напряжение"), i = QStringLiteral("Ток"),
                  p = QStringLiteral("Активная мощность"), q = QStringLiteral("Полная мощность"),
                  k = QStringLiteral("Коэф. мощности");
    // Two columns at x 10 and 276, rows 95 apart from y 130: the fifth panel is in the third row,
    // at 130 + 2 * 95 = 320. The height grows by the same 95 for each further row: 295, 390, 485.
    const std::vector<TGridCase> cases{
        {k, {{k, {10, 130}}}, 295},
        {u + QChar(',') + i + QChar(',') + p,
         {{u, {10, 130}}, {i, {276, 130}}, {p, {10, 225}}},
         390},
        {allModes,
         {{u, {10, 130}}, {i, {276, 130}}, {p, {10, 225}}, {q, {276, 225}}, {k, {10, 320}}},
         485},
        // Unknown names, another case, duplicates and another order.
        {QStringLiteral("Частота,ток,Коэф. мощности, Ток ,Коэф. мощности"),
         {{i, {10, 130}}, {k, {276, 130}}},
         295},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        form.reset();
        MakeForm(Settings(c.stored));
        form->show();
        QStringList titles;
        for (const auto& place : c.places) {
            titles.append(place.title);
        }
        // The titles follow the menu's order whatever order was stored, and a name that occurs
        // twice gives one panel.
        EXPECT_EQ(PanelTitles(), titles);
        EXPECT_EQ(CheckedModeItems(), titles);
        // Bounded by both sizes: with a wrong number of panels the title check has already failed,
        // and the loop must not run past the end.
        for (std::size_t n = 0; n < c.places.size() && n < form->ValueControls().size(); ++n) {
            const auto& panel = form->ValueControls()[n];
            EXPECT_EQ(panel->pos(), c.places[n].position);
            EXPECT_EQ(panel->size(), QSize(200, 85));
            EXPECT_EQ(panel->parentWidget(), form->clientArea);
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(panel->ValueEdit->accessibleName(), panel->Title);
        }
        // The outer height includes whatever frame the window system reports, before and after
        // the window is placed (offscreen reports a frame only once it has been moved).
        EXPECT_EQ(form->frameGeometry().height(), c.outerHeight);
        form->move(20, 20);
        EXPECT_EQ(form->frameGeometry().height(), c.outerHeight);
        // Menu bar, client area and frame add up to the fixed outer height, so a frame that
        // appears after the move has to be taken from the client area.
        EXPECT_EQ(form->menuBar()->height() + form->clientArea->height() +
                      (form->frameGeometry().height() - form->geometry().height()),
                  c.outerHeight);
        EXPECT_EQ(form->clientArea->width(), 494);
        // Only the panels on screen exist.
        EXPECT_EQ(form->findChildren<TVNValueContainer*>().size(), c.places.size());
    }
}

// A stored list (null for no Modes key at all), the items clicked in turn, and the line and panels
// expected at the end.
struct TClickCase {
    QString stored;
    QStringList clicks;
    QString modesLine;
    QStringList titles;
};

TEST_F(MainWindowTest, ClicksStoreTheCheckedNamesInMenuOrderAndRebuildThePanels) {
    // In the second case the power factor and the voltage are stored, the current is clicked, and
    // the line comes out as voltage, current, power factor. In the third the click on "Ток"
    // unchecks it, so two of the four names involved remain... the stored one is gone and the two
    // added ones stand in menu order.
    const std::vector<TClickCase> cases{
        {QString(),
         {QStringLiteral("Коэф. мощности")},
         QStringLiteral("Коэф. мощности"),
         {QStringLiteral("Коэф. мощности")}},
        {QStringLiteral("Коэф. мощности,Напряжение"),
         {QStringLiteral("Ток")},
         QStringLiteral("Напряжение,Ток,Коэф. мощности"),
         {QStringLiteral("Напряжение"), QStringLiteral("Ток"), QStringLiteral("Коэф. мощности")}},
        {QStringLiteral("Ток"),
         {QStringLiteral("Полная мощность"), QStringLiteral("Ток"), QStringLiteral("Напряжение")},
         QStringLiteral("Напряжение,Полная мощность"),
         {QStringLiteral("Напряжение"), QStringLiteral("Полная мощность")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        form.reset();
        // isNull and not isEmpty: only the case without a list gets a file with no [Parameters]
        // section, where the first click has to create it.
        MakeForm(c.stored.isNull() ? QStringLiteral("[Main]\nPort=COM5\n") : Settings(c.stored));
        form->show();
        for (const QString& caption : c.clicks) {
            QAction* item = ModeItem(caption);
            ASSERT_NE(item, nullptr);
            // Does what a click does: flips the check mark and then tells the window.
            item->trigger();
        }
        EXPECT_EQ(harness.StoredValue(QStringLiteral("Modes")), c.modesLine);
        EXPECT_EQ(PanelTitles(), c.titles);
        EXPECT_EQ(CheckedModeItems(), c.titles);
        // Counts the children still alive, so the panels of earlier clicks must be gone by now,
        // not just hidden or waiting to be deleted.
        EXPECT_EQ(form->findChildren<TVNValueContainer*>().size(),
                  static_cast<qsizetype>(c.titles.size()));
        EXPECT_TRUE(harness.boxes.empty());
    }
}

TEST_F(MainWindowTest, MarksADesktopAddsToTheItemCaptionsNeverReachTheStoredNames) {
    // Some desktops (KDE) insert accelerator marks into menu texts once the menu is shown.
    MakeForm(Settings(QStringLiteral("Ток")));
    // Fetched before the captions change, since ModeItem would not find "&Напряжение".
    QAction* voltage = ModeItem(QStringLiteral("Напряжение"));
    ASSERT_NE(voltage, nullptr);
    for (QAction* item : form->quantityMenu->actions()) {
        item->setText(QChar('&') + item->text());
    }
    voltage->trigger();
    // The stored names must not be taken from the item texts: "&Напряжение" in the file would
    // match no quantity at the next start.
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Modes")), QStringLiteral("Напряжение,Ток"));
    EXPECT_EQ(PanelTitles(), (QStringList{QStringLiteral("Напряжение"), QStringLiteral("Ток")}));
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(MainWindowTest, UncheckingTheLastItemStoresAnEmptyListAndKeepsTheHeight) {
    MakeForm(Settings(QStringLiteral("Напряжение,Ток,Активная мощность")));
    form->show();
    // Three panels in two rows; the two clicks that follow leave one panel and one row, hence 295.
    ASSERT_EQ(form->frameGeometry().height(), 390);
    ModeItem(QStringLiteral("Ток"))->trigger();
    ModeItem(QStringLiteral("Напряжение"))->trigger();
    const int height = form->frameGeometry().height();
    ASSERT_EQ(height, 295);
    ModeItem(QStringLiteral("Активная мощность"))->trigger();
    EXPECT_TRUE(form->ValueControls().empty());
    EXPECT_TRUE(form->findChildren<TVNValueContainer*>().isEmpty());
    // With no panel left the window keeps the height of one row and does not fall back to the size
    // of a first start.
    EXPECT_EQ(form->frameGeometry().height(), height);
    // The key must be there with an empty value. StoredValue would not show that, because a null
    // string, its answer for a missing key, compares equal to an empty one. Both line ends are
    // accepted.
    EXPECT_TRUE(harness.ReadSettings().contains(QStringLiteral("\nModes=\n")) ||
                harness.ReadSettings().contains(QStringLiteral("\nModes=\r\n")));
}

TEST_F(MainWindowTest, AHeightTheUserDraggedStaysUntilTheNextClickWhichKeepsTheWidth) {
    MakeForm(Settings(QStringLiteral("Ток")));
    form->show();
    // Moved first, since the offscreen platform reports a frame only after a move, and the outer
    // height below includes it.
    form->move(40, 30);
    form->resize(600, 500);
    // The dragged size holds as long as the menu is left alone.
    EXPECT_EQ(form->geometry().size(), QSize(600, 500));
    ModeItem(QStringLiteral("Напряжение"))->trigger();
    // The outer height, whatever frame the window system now reports; the width as dragged.
    EXPECT_EQ(form->frameGeometry().height(), 295);
    // The click sets the height for its one row of panels and leaves the width to the user.
    EXPECT_EQ(form->geometry().width(), 600);
}

TEST_F(MainWindowTest, AClickRebuildsThePanelsEmptyAndTheNextReadFillsEachWithItsOwnValue) {
    MakeForm(Settings(QStringLiteral("Ток")));
    Connect();
    Poll();
    ModeItem(QStringLiteral("Коэф. мощности"))->trigger();
    // Both are empty, also the one for "Ток" that had a value: a click replaces the whole grid
    // instead of adding to it.
    EXPECT_EQ(PanelTexts(), (QStringList{QString(), QString()}));
    Poll();
    // The grid places 0 and 1 take the instrument's values 1 and 4. The limits are those of the
    // first poll, which a rebuild does not lose.
    EXPECT_EQ(PanelTexts(),
              (QStringList{Expected(*form->ValueControls()[0], instrument.values[1], 2.5, 300),
                           Expected(*form->ValueControls()[1], instrument.values[4], 2.5, 300)}));
}

TEST_F(MainWindowTest, ARefusedWriteShowsTheErrorAndLeavesThePanelsAsTheyWere) {
    MakeForm(Settings(QStringLiteral("Ток")));
    // Kept as a plain pointer, just to compare identity at the end: the same object means that the
    // panels were not rebuilt.
    const TVNValueContainer* before = form->ValueControls().front().get();
    // A folder where the settings file should be: the file cannot be replaced.
    const QString path = form->Config().SettingsPath();
    // Both sides must mean the same file before it is removed, so that the removal stays inside
    // the temporary home.
    ASSERT_EQ(QDir::cleanPath(path), QDir::cleanPath(harness.SettingsPath()));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));

    QAction* item = ModeItem(QStringLiteral("Напряжение"));
    item->trigger();
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{TFormHarness::Error(
                                 QStringLiteral("Unable to write to ") + path + QChar('.'))});
    // The item was checked before the write was tried, and the refusal does not take the mark
    // back, so menu and panels differ from here on.
    EXPECT_TRUE(item->isChecked());
    ASSERT_EQ(form->ValueControls().size(), 1u);
    EXPECT_EQ(form->ValueControls().front().get(), before);
}

} // namespace
