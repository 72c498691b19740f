/*
 * Drives the port dialog through the real form. A test builds the form from settings text, gives
 * the test port a list or a failure, triggers the form's action to open the dialog, and then reads
 * the widgets or clicks "OK". Results are checked at the widgets, the stored settings, the port
 * object and the list of message boxes shown. The form has to exist before the port or the dialog
 * is touched, and the port list is set before opening unless the test is about the list changing.
 */
#include "app/PortDialog.h"
#include "session/Reconnector.h"
#include "tests/app/FormTestBase.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "platform/Exception.h"
#include "platform/PortFailure.h"
#include "tests/support/WaitFor.h"

namespace {

using Instrument = TInstrumentModel;

class PortDialogTest : public FormTestBase {
protected:
    // Goes through the form's own action, so the wiring from action to dialog is tested too.
    // findChildren walks children in creation order, so the last one is the newest even when
    // earlier dialogs still belong to the form. Null means the action made no dialog, and callers
    // that read several widgets assert on that first.
    TPortDialog* OpenDialog() {
        form->portAction->trigger();
        const QList<TPortDialog*> dialogs = form->findChildren<TPortDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }
    // Reads the texts in list order, from the column the box displays. The descriptions in the
    // model's second column do not appear here, so expected lists hold bare port names.
    static QStringList Items(const QComboBox* box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) {
            items.append(box->itemText(i));
        }
        return items;
    }
};

TEST_F(PortDialogTest, TheDialogIsLaidOutAsDesignedAndOpensModeless) {
    MakeForm();
    form->show();
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Порт"));
    // pixelSize() gives -1 for a font set in points, so this also holds the dialog to a size in
    // pixels, on which the fixed widget heights below depend.
    EXPECT_EQ(dialog->font().pixelSize(), 11);
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(dialog->portBox->height(), 21);
    EXPECT_EQ(dialog->rateBox->size(), QSize(145, 21));
    EXPECT_EQ(dialog->okButton->size(), QSize(75, 25));
    EXPECT_EQ(dialog->okButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dialog->portBox->isEditable());
    EXPECT_TRUE(dialog->portBox->isEnabled());
    EXPECT_TRUE(dialog->rateBox->isEditable());
    // Editable but disabled: an editable box can show a rate that is not in its list, while the
    // user cannot change it.
    EXPECT_FALSE(dialog->rateBox->isEnabled());
    EXPECT_EQ(Items(dialog->rateBox), QStringList{QStringLiteral("9600")});
    const QList<QWidget*> order{dialog->portBox, dialog->rateBox, dialog->okButton};
    QList<QWidget*> chain;
    QWidget* widget = dialog->portBox;
    // The focus chain is a ring that also passes through widgets not compared here, such as the
    // editor inside a combo box, so those are stepped over and only the relative order of the
    // three counts. The bound of 50 steps ends the walk if one of them is not in the ring; the
    // comparison below then fails instead of the test hanging.
    for (int i = 0; i < 50 && chain.size() < order.size(); ++i) {
        if (order.contains(widget) && !chain.contains(widget)) {
            chain.append(widget);
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(chain, order);
    for (QWidget* control :
         {static_cast<QWidget*>(dialog->portBox), static_cast<QWidget*>(dialog->rateBox),
          static_cast<QWidget*>(dialog->okButton)}) {
        EXPECT_FALSE(control->accessibleName().isEmpty());
    }
    // The window stays usable, and each click opens a dialog of its own.
    EXPECT_NE(OpenDialog(), dialog);
    EXPECT_EQ(form->findChildren<TPortDialog*>().size(), 2);
}

// A long stable link, shared by the tests that need a by-id name. It sorts before /dev/ttyS0
// because "s" of "serial" comes before "t", which is why it leads the expected lists.
const QString ftdiById =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// One row of the fill test: settings is the whole stored file, ports is what the system reports,
// and the rest is what the boxes must show. A null portText stands for an empty box, since QString
// compares null and empty as equal.
struct TFillCase {
    const char* name;
    QString settings;
    QStringList ports;
    QStringList items;
    QString portText;
    QString rateText;
};

// Listed ports are sorted as text, so COM10 comes before COM3 because "1" is less than "3". A
// stored port without a match is added after the sorted ones, not sorted in. Matching must be
// neither too loose nor too strict: COM1 is not found in COM10 and gets its own entry, while
// ttyUSB0 is found in its full path and gets none, although the box still shows the short name as
// stored.
TEST_F(PortDialogTest, TheBoxesAreFilledFromTheStoreAndThePortList) {
    const std::vector<TFillCase> cases{
        {"no serial ports",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {},
         {QStringLiteral("COM1")},
         QStringLiteral("COM1"),
         QStringLiteral("9600")},
        // A stored port the system does not list now stays in the box, and at the end of the
        // list, marked: "OK" must not erase it.
        {"COM1 is not COM10",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {QStringLiteral("COM3"), QStringLiteral("COM10")},
         {QStringLiteral("COM10"), QStringLiteral("COM3"), QStringLiteral("COM1")},
         QStringLiteral("COM1"),
         QStringLiteral("9600")},
        {"stored port not listed",
         QStringLiteral("[Main]\nPort=COM7\n"),
         {QStringLiteral("COM2"), QStringLiteral("COM3")},
         {QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM7")},
         QStringLiteral("COM7"),
         QStringLiteral("9600")},
        {"no stored port",
         QStringLiteral("[Main]\nRate=9600\n"),
         {QStringLiteral("COM2")},
         {QStringLiteral("COM2")},
         QString(),
         QStringLiteral("9600")},
        {"rate 115200 shown though not listed",
         QStringLiteral("[Main]\nPort=COM3\nRate=115200\n"),
         {QStringLiteral("COM3")},
         {QStringLiteral("COM3")},
         QStringLiteral("COM3"),
         QStringLiteral("115200")},
        {"any stored rate shown",
         QStringLiteral("[Main]\nRate=abc\n"),
         {},
         {},
         QString(),
         QStringLiteral("abc")},
        // Linux names: full paths and udev's stable links.
        {"a stored by-id link comes back",
         QStringLiteral("[Main]\nPort=") + ftdiById + QStringLiteral("\n"),
         {QStringLiteral("/dev/ttyUSB0"), ftdiById, QStringLiteral("/dev/ttyS0")},
         {ftdiById, QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")},
         ftdiById,
         QStringLiteral("9600")},
        {"a stored full path comes back",
         QStringLiteral("[Main]\nPort=/dev/ttyACM0\n"),
         {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0")},
         {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB0")},
         QStringLiteral("/dev/ttyACM0"),
         QStringLiteral("9600")},
        // The system's own path for the name: /dev/ttyUSB0 on Linux, \\.\ttyUSB0 on Windows.
        {"a short name stored earlier is found inside its path",
         QStringLiteral("[Main]\nPort=ttyUSB0\n"),
         {TPortFailure::DevicePath(QStringLiteral("ttyUSB0"))},
         {TPortFailure::DevicePath(QStringLiteral("ttyUSB0"))},
         QStringLiteral("ttyUSB0"),
         QStringLiteral("9600")},
        {"a stored adapter that is unplugged",
         QStringLiteral("[Main]\nPort=/dev/ttyUSB1\n"),
         {QStringLiteral("/dev/ttyUSB0")},
         {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")},
         QStringLiteral("/dev/ttyUSB1"),
         QStringLiteral("9600")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroys the previous case's form, and the dialogs it owns, before the next is built, so
        // OpenDialog cannot pick up a dialog from an earlier case.
        form.reset();
        MakeForm(c.settings);
        // Must come before the dialog opens, because the boxes are filled at that moment.
        Port().SetPortList(c.ports);
        TPortDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Items(dialog->portBox), c.items);
        EXPECT_EQ(dialog->portBox->currentText(), c.portText);
        EXPECT_EQ(dialog->rateBox->currentText(), c.rateText);
        // The stored rate goes only into the text of the box. With Rate=115200 or Rate=abc the
        // list still holds the single entry 9600.
        EXPECT_EQ(Items(dialog->rateBox), QStringList{QStringLiteral("9600")});
    }
}

// The drop-down says what each device is; choosing one puts its path alone in the box, and
// the drop-down is wide enough to read a by-id name and its description whole.
TEST_F(PortDialogTest, TheListDescribesEachPortAndTheBoxTakesItsPathAlone) {
    MakeForm(QStringLiteral("[Main]\nPort=COM1\n"));
    const QString ftdi = QStringLiteral("FTDI FT232R USB UART, № A50285BI");
    const QString link = QStringLiteral("→ /dev/ttyUSB0, ") + ftdi;
    // Descriptions pair with ports by position, and the third port is given none. Sorting moves
    // each description with its path: the input order USB0, by-id, S0 becomes by-id, S0, USB0, so
    // the descriptions are expected as link, empty, ftdi.
    Port().SetPortList({QStringLiteral("/dev/ttyUSB0"), ftdiById, QStringLiteral("/dev/ttyS0")},
                       {ftdi, link});
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QComboBox* box = dialog->portBox;
    const QAbstractItemModel* model = box->model();
    // The stored COM1 is not there now: last, and marked.
    ASSERT_EQ(model->rowCount(), 4);
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->index(3, 0).data().toString(), QStringLiteral("COM1"));
    EXPECT_EQ(model->index(3, 1).data().toString(), TPortDialog::AbsentText());
    const QStringList paths{ftdiById, QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    const QStringList descriptions{link, QString(), ftdi};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->index(row, 0).data().toString(), paths[row]);
        EXPECT_EQ(model->index(row, 1).data().toString(), descriptions[row]);
        // Choosing a row must put only the first column in the box. If the description came along,
        // "OK" would store it as part of the port name.
        box->setCurrentIndex(row);
        EXPECT_EQ(box->currentText(), paths[row]);
    }

    box->showPopup();
    QAbstractItemView* view = box->view();
    // The popup is waited for because cell rectangles are meaningful only once the view has been
    // shown and laid out.
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
    const QFontMetrics metrics(view->font());
    // Covers the three listed ports; the absent COM1 in row 3 is not measured. Each cell must be
    // at least as wide as its text and must end within the viewport, since a wide enough column
    // could still be cut off at the popup's edge.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QModelIndex index = model->index(row, column);
            const QRect cell = view->visualRect(index);
            const QString text = index.data().toString();
            EXPECT_GE(cell.width(), metrics.horizontalAdvance(text)) << text.toStdString();
            EXPECT_LE(cell.right(), view->viewport()->width()) << text.toStdString();
        }
    }
    box->hidePopup();

    // Row 0 is the by-id link. The loop above left the last listed row chosen, so choosing it
    // again makes sure the stored value comes from this choice.
    box->setCurrentIndex(0);
    dialog->okButton->click();
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Port")), ftdiById);
    EXPECT_EQ(Port().Port(), ftdiById);
}

TEST_F(PortDialogTest, AnUnreadablePortListStillOpensTheDialog) {
    MakeForm(QStringLiteral("[Main]\nPort=COM1\n"));
    // Set after the form is built and before the dialog opens, so that the failure hits the
    // reading of the list on opening.
    Port().Fail(TPortOp::Enum);
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Items(dialog->portBox), QStringList{QStringLiteral("COM1")});
    EXPECT_EQ(dialog->portBox->currentText(), QStringLiteral("COM1"));
    // A list that cannot be read is treated like an empty one: the stored port is still offered
    // and no message box interrupts the user.
    EXPECT_TRUE(harness.boxes.empty());
}

// One row of the "OK" test. The rate appears twice because it is kept as text in the settings but
// handed to the port as a number: "115200" and 115200.
struct TOkCase {
    const char* name;
    QString settings;
    QStringList ports;
    // Typed into the port box; a null string leaves it as filled.
    QString typed;
    QString storedPort;
    QString storedRate;
    int baudRate;
};

TEST_F(PortDialogTest, OkClosesThePortStoresBothTextsAndHandsThemToTheLink) {
    const std::vector<TOkCase> cases{
        {"rate 115200 stored again",
         QStringLiteral("[Main]\nPort=COM3\nRate=115200\n"),
         {QStringLiteral("COM3")},
         QString(),
         QStringLiteral("COM3"),
         QStringLiteral("115200"),
         115200},
        // The adapter is out while the user looks: "OK" keeps the stored port.
        {"no ports: the stored port stays",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {},
         QString(),
         QStringLiteral("COM1"),
         QStringLiteral("9600"),
         9600},
        {"a typed name unchanged",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {QStringLiteral("COM1")},
         QStringLiteral("/dev/ttyUSB7"),
         QStringLiteral("/dev/ttyUSB7"),
         QStringLiteral("9600"),
         9600},
        // A paste brings blanks at either end: the same rule at both, for a name as for an
        // address, and what is stored is what the link is given.
        {"a serial name typed between blanks",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {QStringLiteral("COM1")},
         QStringLiteral("  /dev/ttyUSB7 "),
         QStringLiteral("/dev/ttyUSB7"),
         QStringLiteral("9600"),
         9600},
        {"an address typed between blanks",
         QStringLiteral("[Main]\nPort=COM1\n"),
         {QStringLiteral("COM1")},
         QStringLiteral(" tcp://gateway:502  "),
         QStringLiteral("tcp://gateway:502"),
         QStringLiteral("9600"),
         9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        MakeForm(c.settings);
        form->show();
        Port().SetPortList(c.ports);
        TPortDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        // The test is for null, not for empty, so a case could also type nothing into a cleared
        // box. The old text is cleared first because the keys would otherwise be added to it. Real
        // key events are used, so the text passes through the box's editor as it does for a user.
        if (!c.typed.isNull()) {
            dialog->portBox->setEditText(QString());
            QTest::keyClicks(dialog->portBox, c.typed);
        }
        Port().ClearCalls();
        dialog->okButton->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(harness.StoredValue(QStringLiteral("Port")), c.storedPort);
        EXPECT_EQ(harness.StoredValue(QStringLiteral("Rate")), c.storedRate);
        // The store and the port are compared with the same expected text, so both must get the
        // trimmed form: "  /dev/ttyUSB7 " becomes "/dev/ttyUSB7" in each.
        EXPECT_EQ(Port().Port(), c.storedPort);
        EXPECT_EQ(Port().BaudRate(), c.baudRate);
        // "OK" sets the port's name and rate but does not open it.
        EXPECT_FALSE(Port().Connected());
        EXPECT_TRUE(harness.boxes.empty());
    }
}

TEST_F(PortDialogTest, OkWhilePollingClosesThePortAndTheNextPollFails) {
    MakeForm(QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Ток\n"));
    Connect();
    Poll();
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton->click();
    EXPECT_FALSE(Port().Connected());
    // The form still counts itself connected although its port is closed. Only the next poll finds
    // that out, shows the message, drops the connected state and blanks the panel, so the checks
    // before and after that poll differ on purpose.
    EXPECT_TRUE(form->IsConnected());
    EXPECT_TRUE(harness.boxes.empty());
    Poll();
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Нет соединения"))});
    EXPECT_FALSE(form->IsConnected());
    // One empty text, because the settings name a single mode and so the panel has a single
    // reading.
    EXPECT_EQ(PanelTexts(), QStringList{QString()});
}

// Each box has its label on its left, the label naming it to the keyboard (its buddy); nothing
// overlaps, everything is inside the dialog, "OK" at the bottom right. The port box shows an IPv6
// address written out in full, behind the longer scheme, whole: its end is as far from its start
// as the text is wide, where a box too narrow would have scrolled it.
TEST_F(PortDialogTest, TheBoxesHaveLabelsAndTheAddressBoxShowsAnIpv6AddressWhole) {
    MakeForm();
    form->show();
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const struct {
        QWidget* box;
        QString label;
    } cases[] = {{dialog->portBox, QStringLiteral("Порт:")},
                 {dialog->rateBox, QStringLiteral("Скорость:")}};
    // Starts with the two widgets that have no separate label; the loop adds each box and its
    // label, giving six parts for the overlap check.
    QList<QWidget*> parts{dialog->reconnectCheckBox, dialog->okButton};
    for (const auto& c : cases) {
        QLabel* label = nullptr;
        for (QLabel* candidate : dialog->findChildren<QLabel*>()) {
            // Finds the label by its buddy and not by its text, so a label with the right words
            // attached to the wrong box fails. It stays null when no label points to the box.
            label = candidate->buddy() == c.box ? candidate : label;
        }
        ASSERT_NE(label, nullptr) << c.label.toStdString();
        EXPECT_EQ(label->text(), c.label);
        EXPECT_LT(label->geometry().right(), c.box->geometry().left());
        EXPECT_EQ(label->geometry().center().y(), c.box->geometry().center().y());
        // The text must fit the label's width, or the caption would be cut although the label
        // itself is in place.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        parts << label << c.box;
    }
    const QRect inside(QPoint(0, 0), dialog->size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(inside.contains(parts[i]->geometry())) << parts[i]->objectName().toStdString();
        // Starting at i + 1 compares each pair once and never a part with itself, which would
        // always intersect.
        for (qsizetype j = i + 1; j < parts.size(); ++j) {
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                << i << " and " << j;
        }
    }
    EXPECT_EQ(dialog->okButton->geometry().right(), dialog->portBox->geometry().right());
    EXPECT_GE(dialog->okButton->geometry().top(), dialog->rateBox->geometry().bottom());
    QLineEdit* edit = dialog->portBox->lineEdit();
    // Gives the text cursor's rectangle in the editor's own coordinates. Its centre is used at
    // both ends of the text, so the cursor's own width drops out of the difference.
    const auto cursor = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    dialog->portBox->setEditText(TPortDialog::WidestAddress());
    edit->home(false);
    const int start = cursor().center().x();
    edit->end(false);
    EXPECT_EQ(cursor().center().x() - start,
              QFontMetrics(edit->font()).horizontalAdvance(TPortDialog::WidestAddress()));
    EXPECT_LE(cursor().right(), edit->width());
}

// The choice to ride out a dropped line: a check box below the port and rate boxes, off at
// first, stored by "OK" in a section of its own beside the keys that were there, read back by
// the next dialog, and in force at once: the poll that fails on the port "OK" closed is ridden
// out and the stored port opened again.
TEST_F(PortDialogTest, TheReconnectChoiceIsStoredInItsOwnSectionAndTakesEffectAtOnce) {
    const QString before =
        QStringLiteral("[Main]\nPort=COM5\nRate=9600\n[Parameters]\nModes=Ток\n");
    MakeForm(before);
    form->show();
    // The stored port is listed as present, so the later reopening concerns a port the system
    // still has.
    Port().SetPortList({QStringLiteral("COM5")});
    Connect();
    Poll();
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->reconnectCheckBox, nullptr);
    EXPECT_EQ(dialog->reconnectCheckBox->text(), QStringLiteral("Переподключаться автоматически"));
    EXPECT_FALSE(dialog->reconnectCheckBox->isChecked());
    const QRect box = dialog->reconnectCheckBox->geometry();
    EXPECT_GE(box.top(), dialog->portBox->geometry().bottom());
    EXPECT_FALSE(box.intersects(dialog->okButton->geometry()));
    EXPECT_TRUE(QRect(QPoint(0, 0), dialog->size()).contains(box));
    // The caption is whole, with Tahoma or without.
    const int indicator =
        dialog->reconnectCheckBox->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
        dialog->reconnectCheckBox->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    EXPECT_LE(QFontMetrics(dialog->reconnectCheckBox->font())
                  .horizontalAdvance(dialog->reconnectCheckBox->text()),
              box.width() - indicator);

    dialog->reconnectCheckBox->setChecked(true);
    dialog->okButton->click();
    // The whole file is compared, not just the new key: the earlier sections must come through
    // unchanged, with the new section added after them.
    EXPECT_EQ(harness.ReadSettings(), before + QStringLiteral("[Reconnect]\nAuto=1\n"));
    EXPECT_TRUE(OpenDialog()->reconnectCheckBox->isChecked());

    // Both waits are needed, in this order. The reconnector is not out before the drop is noticed,
    // so waiting only for "not out" would succeed at once and prove nothing. The first wait sees
    // the closed port noticed, the second sees it opened again within its limit of 3000.
    ASSERT_TRUE(AdvanceUntil([this] { return form->Session().Reconnector().IsOut(); }));
    ASSERT_TRUE(AdvanceUntil([this] { return !form->Session().Reconnector().IsOut(); }, 3000));
    // A poll after the line is back must put a reading on the panel again, and the whole drop must
    // have passed without a message box.
    Poll();
    EXPECT_TRUE(Port().Connected());
    EXPECT_FALSE(PanelTexts().at(0).isEmpty());
    EXPECT_TRUE(harness.boxes.empty());

    // Off again: the next drop gives the box of a panel without the choice.
    TPortDialog* last = OpenDialog();
    last->reconnectCheckBox->setChecked(false);
    last->okButton->click();
    // Switching the choice off writes an explicit 0; the key is not removed.
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Auto")), QStringLiteral("0"));
    Poll();
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Message(QStringLiteral("Нет соединения"))});
}

// While the dialog is open its list follows adapters plugged in and out, and whatever the user
// typed or chose stays in the box; a closed dialog asks the system nothing.
TEST_F(PortDialogTest, TheListFollowsAdaptersWhileOpenAndKeepsTheUsersText) {
    MakeForm(QStringLiteral("[Main]\nPort=ttyUSB0\n"));
    form->show();
    Port().SetPortList({QStringLiteral("ttyUSB0")});
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->portBox->currentText(), QStringLiteral("ttyUSB0"));
    // One change of the port list. The steps run on the same open dialog and build on each other,
    // so the text typed in the second step is still expected in the third, where nothing is typed.
    struct TStep {
        const char* name;
        QStringList ports;
        // Typed before the list changes; null: the text stays as it was.
        QString typed;
        QString text;
    };
    const std::vector<TStep> steps{
        {"an adapter plugged in",
         {QStringLiteral("ttyUSB0"), ftdiById, QStringLiteral("ttyUSB1")},
         QString(),
         QStringLiteral("ttyUSB0")},
        {"a name typed, then the chosen adapter unplugged",
         {ftdiById, QStringLiteral("ttyUSB1")},
         QStringLiteral("ttyACM3"),
         QStringLiteral("ttyACM3")},
        {"every adapter unplugged", {}, QString(), QStringLiteral("ttyACM3")},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.typed.isNull()) {
            dialog->portBox->setEditText(QString());
            QTest::keyClicks(dialog->portBox, step.typed);
        }
        Port().SetPortList(step.ports);
        // The new list is picked up on the test clock, not when it is set, and one relist interval
        // must be enough.
        Clock().Advance(TPortDialog::relistMs);
        // The expected list is worked out by the dialog's own rule: sorted without regard to case,
        // then the stored port if it is missing. In the second step that gives the by-id link,
        // ttyUSB1, ttyUSB0. The typed ttyACM3 is not added, because only the stored name earns an
        // extra entry.
        QStringList sorted = step.ports;
        sorted.sort(Qt::CaseInsensitive);
        // The stored port, unplugged, stays listed at the end.
        if (!step.ports.contains(QStringLiteral("ttyUSB0"))) {
            sorted.append(QStringLiteral("ttyUSB0"));
        }
        EXPECT_EQ(Items(dialog->portBox), sorted);
        EXPECT_EQ(dialog->portBox->currentText(), step.text);
    }
    dialog->okButton->click();
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Port")), QStringLiteral("ttyACM3"));
    // Forgets the listings made while the dialog was open, so that an Enum found after ten more
    // intervals could only come from the closed one.
    Port().ClearCalls();
    Clock().Advance(10 * TPortDialog::relistMs);
    EXPECT_FALSE(Port().Calls().contains(QStringLiteral("Enum")));
}

TEST_F(PortDialogTest, AFailedCloseLeavesTheFileAloneClosesTheDialogAndShowsTheError) {
    MakeForm(QStringLiteral("[Main]\nPort=COM5\n"));
    Connect();
    // Read after connecting, so the comparison below covers only what "OK" does to the file.
    const QString before = harness.ReadSettings();
    Port().SetPortList({QStringLiteral("COM7")});
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->portBox->setEditText(QStringLiteral("COM7"));
    // Closing the port comes before storing and renaming. When it fails, neither follows: the file
    // is as it was and the port still has COM5, not the COM7 in the box. The dialog goes away all
    // the same, and the error is shown in a message box.
    Port().Fail(TPortOp::Close, 1);
    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Error(QStringLiteral("Нет соединения."))});
    EXPECT_EQ(harness.ReadSettings(), before);
    EXPECT_EQ(Port().Port(), QStringLiteral("COM5"));
}

// A port name the link refuses on "OK" says why, in the same box as "Нет соединения.".
TEST_F(PortDialogTest, ARefusedPortOnOkSaysWhy) {
    MakeForm(QStringLiteral("[Main]\nPort=COM5\n"));
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->portBox->setEditText(QStringLiteral("/dev/ttyUSB0"));
    const QString reason = QStringLiteral("Порт нельзя сменить, пока он открыт.");
    // The exception carries two texts. The expected box shows the second, the reason, beside the
    // usual heading; the first does not appear in it.
    Port().FailWith(TPortOp::SetPort, TException(QStringLiteral("Порт открыт"), reason), 1);
    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(harness.boxes, std::vector<TFormHarness::TBox>{
                                 TFormHarness::Error(QStringLiteral("Нет соединения."), reason)});
}

} // namespace
