#include "app/MainWindow.h"
#include "app/PortDialog.h"
#include "instrument/VNValueContainer.h"
#include "tests/tools/SimFormTest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The real window, offscreen on its own Qt timers and its port, with an address typed into the
// "Порт" dialog, against varnel-sim serving TCP. Time is real: every wait is for a condition.
namespace {

const QString allModes =
    QStringLiteral("Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности");
// The simulator without noise at 300 V and 2.5 A, as the serial end-to-end test shows it.
const QStringList shown{"230.00", "1.5000", "300.14", "345.00", "0.870"};

class TcpEndToEnd : public TSimFormTest {
protected:
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    void Show() {
        form = std::make_unique<TMainWindow>(factory);
        form->show();
    }
    TPortDialog* OpenDialog() {
        form->portAction->trigger();
        const QList<TPortDialog*> dialogs = form->findChildren<TPortDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }
    void Type(TPortDialog* dialog, const QString& text) {
        dialog->portBox->lineEdit()->selectAll();
        QTest::keyClicks(dialog->portBox->lineEdit(), text);
    }
    QStringList Texts() const {
        QStringList texts;
        for (int index = 0; index < 5; ++index) {
            for (const auto& panel : form->ValueControls()) {
                if (panel->Index == index) {
                    texts.append(panel->ValueEdit->text());
                }
            }
        }
        return texts;
    }
    std::string Boxes() const {
        QString text;
        for (const auto& box : harness.boxes) {
            text += QStringLiteral(" [") + box.text + QStringLiteral(" | ") + box.detail +
                    QLatin1Char(']');
        }
        return text.toStdString();
    }
};

// Typed as the user types it, kept as typed, and used again after a restart; the connect
// under way shows in the title and the button, and the values come as over a line.
TEST_F(TcpEndToEnd, ATypedAddressIsShownKeptAndUsedAgainAfterARestart) {
    for (const char* flag : {"--tcp", "--rtu-over-tcp"}) {
        SCOPED_TRACE(flag);
        form.reset();
        sim = std::make_unique<TSimProcess>(
            QStringList{QStringLiteral("--noise"), QStringLiteral("0"), QString::fromLatin1(flag),
                        QStringLiteral("127.0.0.1:0")});
        const QString address = sim->Port();
        harness.WriteSettings(QStringLiteral("[Parameters]\nModes=%1\n").arg(allModes));
        Show();
        TPortDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        // The empty box says an address may be typed; its accessible name stays.
        EXPECT_EQ(dialog->portBox->lineEdit()->placeholderText(), TPortDialog::AddressHint());
        EXPECT_TRUE(dialog->portBox->toolTip().contains(QStringLiteral("rtuovertcp://")));
        EXPECT_EQ(dialog->portBox->accessibleName(), QStringLiteral("Порт"));
        Type(dialog, address);
        dialog->okButton->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(harness.StoredValue(QStringLiteral("Port")), address);
        // Shown again as typed, and never listed as a port missing from the system.
        TPortDialog* again = OpenDialog();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->portBox->currentText(), address);
        EXPECT_EQ(again->portBox->findText(address), -1);
        again->close();
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            if (run == 1) {
                form.reset();
                Show();
            }
            form->connectButton->click();
            // Nothing is connected before the event loop runs again: the connect is under way.
            EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("подключение к ") + address))
                << form->windowTitle().toStdString();
            EXPECT_FALSE(form->connectButton->isEnabled());
            ASSERT_TRUE(WaitFor([this] { return Texts() == shown; })) << Boxes();
            EXPECT_EQ(form->connectButton->text(), QStringLiteral("Стоп"));
            EXPECT_TRUE(form->connectButton->isEnabled());
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
        }
        EXPECT_TRUE(harness.boxes.empty()) << Boxes();
        EXPECT_EQ(sim->Count(QStringLiteral("connect")), 2);
        form.reset();
        EXPECT_EQ(sim->Stop(), 0);
        sim.reset();
    }
}

// Nothing listens there: "Нет соединения." with the reason under it, in the box of a port that
// will not open, and the window as before "Подкл.".
TEST_F(TcpEndToEnd, ARefusedConnectIsTheBoxOfAPortThatWillNotOpen) {
    quint16 freePort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort);
    harness.WriteSettings(QStringLiteral("[Main]\nPort=%1\n").arg(address));
    Show();
    form->connectButton->click();
    ASSERT_TRUE(WaitFor([this] { return !harness.boxes.empty(); }));
    ASSERT_EQ(harness.boxes.size(), 1U) << Boxes();
    EXPECT_EQ(harness.boxes[0].kind, TMessageBox::TKind::Error);
    EXPECT_EQ(harness.boxes[0].text, QStringLiteral("Нет соединения."));
    EXPECT_TRUE(harness.boxes[0].detail.contains(QStringLiteral("никто не слушает"))) << Boxes();
    EXPECT_FALSE(form->IsConnected());
    EXPECT_EQ(form->connectButton->text(), QStringLiteral("Подкл."));
    EXPECT_TRUE(form->connectButton->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
}

// An address that cannot be one: the dialog says what is wrong, stays with the text as typed,
// and stores nothing; a stored one is refused at "Подкл." with its box.
TEST_F(TcpEndToEnd, AMalformedAddressIsRefusedWhereItIsGiven) {
    harness.WriteSettings(QStringLiteral("[Main]\nPort=COM7\n"));
    Show();
    TPortDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QString typed = QStringLiteral("tcp://gateway:70000");
    Type(dialog, typed);
    dialog->okButton->click();
    ASSERT_EQ(harness.boxes.size(), 1U) << Boxes();
    EXPECT_TRUE(harness.boxes[0].detail.contains(QStringLiteral("«%1»").arg(typed))) << Boxes();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->portBox->currentText(), typed);
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Port")), QStringLiteral("COM7"));
    dialog->close();

    harness.boxes.clear();
    harness.WriteSettings(QStringLiteral("[Main]\nPort=udp://gateway:502\n"));
    form->connectButton->click();
    ASSERT_EQ(harness.boxes.size(), 1U) << Boxes();
    EXPECT_EQ(harness.boxes[0].text, QStringLiteral("Нет соединения."));
    EXPECT_TRUE(harness.boxes[0].detail.contains(QStringLiteral("«udp://gateway:502»"))) << Boxes();
    EXPECT_FALSE(form->IsConnected());
}

} // namespace
