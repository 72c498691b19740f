#include "app/MqttDialog.h"
#include "publish/Publication.h"
#include "tests/app/FormTestBase.h"
#include "tests/publish/MosquittoBroker.h"
#include "tests/support/OwnerOnlyOracle.h"
#include "tests/support/WaitFor.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

// The window's side of publishing: the dialog that writes [MQTT] and the password file, the title
// while the broker is away, and the readings of the panel on a real Mosquitto broker.
namespace {

const QString allModes = QStringLiteral("[Main]\nPort=COM5\n[Parameters]\nModes=Напряжение,Ток,"
                                        "Активная мощность,Полная мощность,Коэф. мощности\n");

class PublishWindowTest : public FormTestBase {
protected:
    TMqttDialog* OpenDialog() {
        form->mqttAction->trigger();
        // The newest: one closed before goes only when the event loop deletes it.
        const QList<TMqttDialog*> dialogs = form->findChildren<TMqttDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    }
    // The panel's own event loop runs the publisher's socket; the link stays on virtual time.
    bool WaitForTitle(const QString& part) {
        return WaitFor([&] { return form->windowTitle().contains(part); }, 10000);
    }
};

// "OK" writes the keys and a password file only its owner may read; the password is in no key,
// and the next dialog shows it is there without showing it.
TEST_F(PublishWindowTest, TheDialogWritesTheKeysAndAPasswordFileOfItsOwn) {
    MakeForm(allModes);
    TMqttDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->topicEdit->text(), QStringLiteral("varnel/varnel"));
    EXPECT_EQ(dialog->portBox->value(), 1883);
    dialog->enabledBox->setChecked(false);
    dialog->hostEdit->setText(QStringLiteral("broker.lab"));
    dialog->userEdit->setText(QStringLiteral("bench"));
    dialog->passwordEdit->setText(QStringLiteral("s3cret-пароль"));
    dialog->Apply();

    const QString settings = harness.ReadSettings();
    EXPECT_FALSE(settings.contains(QStringLiteral("s3cret")));
    const QString path = harness.StoredValue(QStringLiteral("PasswordFile"));
    EXPECT_EQ(path, TMqttDialog::PasswordPath(form->Config()));
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Host")), QStringLiteral("broker.lab"));
    EXPECT_EQ(harness.StoredValue(QStringLiteral("Enabled")), QStringLiteral("0"));
    QString access;
    EXPECT_TRUE(OnlyTheOwnerMayRead(path, access)) << access.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), QByteArrayLiteral("s3cret-пароль"));

    // Reopened: the field is empty and says a password is kept; "OK" keeps it.
    TMqttDialog* again = OpenDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->passwordEdit->text().isEmpty());
    again->Apply();
    EXPECT_EQ(harness.StoredValue(QStringLiteral("PasswordFile")), path);
}

// A topic the broker would refuse is told in one box as the dialog's "OK" is pressed, its
// control characters spelled out, and nothing is written; the dialog stays open for the fix.
TEST_F(PublishWindowTest, ATopicTheBrokerWouldRefuseIsToldAtOnceAndNotWritten) {
    MakeForm(allModes);
    struct TCase {
        QString topic;
        QString quoted;
    };
    const TCase cases[] = {
        {QStringLiteral("varnel/#"), QStringLiteral("«varnel/#»")},
        {QStringLiteral("varnel/+/bench"), QStringLiteral("«varnel/+/bench»")},
        {QStringLiteral("var") + QChar(0) + QStringLiteral("nel"), QStringLiteral("«var\\x00nel»")},
        {QStringLiteral("varnel/\x1b[2J"), QStringLiteral("«varnel/\\x1b[2J»")},
        {QStringLiteral("varnel/") + QChar(0xFFFF), QStringLiteral("«varnel/\\uffff»")},
    };
    for (const TCase& c : cases) {
        TMqttDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->topicEdit->setText(c.topic);
        harness.boxes.clear();
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        const auto ok = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* button) {
            return button->text() != QStringLiteral("Отмена");
        });
        ASSERT_NE(ok, buttons.end());
        (*ok)->click();
        ASSERT_EQ(harness.boxes.size(), 1U) << c.quoted.toStdString();
        const QString said = harness.boxes.front().text + harness.boxes.front().detail;
        EXPECT_TRUE(said.contains(c.quoted)) << said.toStdString();
        EXPECT_FALSE(std::any_of(said.begin(), said.end(), [](QChar ch) {
            return ch.category() == QChar::Other_Control;
        })) << said.toStdString();
        EXPECT_TRUE(harness.StoredValue(QStringLiteral("Topic")).isEmpty());
        EXPECT_TRUE(dialog->isVisible());
        dialog->reject();
    }
}

// A broker that is not there: the title says so, and the panel polls on as ever.
TEST_F(PublishWindowTest, ABrokerAwayIsInTheTitleAndPollingGoesOn) {
    const int closed = TMosquittoBroker::FreePort();
    MakeForm(allModes + QStringLiteral("[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort=%1\n").arg(closed));
    ASSERT_TRUE(WaitForTitle(QStringLiteral(" — брокер недоступен")));
    Connect();
    Poll();
    EXPECT_FALSE(PanelTexts().at(0).isEmpty());
    EXPECT_TRUE(harness.boxes.empty());
}

// The panel's readings on a real broker, in order, with "online" while they come and "offline"
// once the user stops.
TEST_F(PublishWindowTest, ThePanelsReadingsReachTheBroker) {
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    TMqttSubscriber subscriber(broker, {QStringLiteral("varnel/varnel/#")});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    MakeForm(allModes + QStringLiteral("[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort=%1\nDiscovery=0\n")
                            .arg(broker.Port()));
    ASSERT_TRUE(WaitFor([&] { return !form->Publication().IsBrokerUnavailable(); }, 10000));
    Connect();
    for (int i = 0; i < 3; ++i) {
        Poll();
    }
    ASSERT_TRUE(WaitFor(
        [&] { return subscriber.Payloads(QStringLiteral("varnel/varnel/state")).size() >= 3; },
        10000));
    const std::vector<QByteArray> states =
        subscriber.Payloads(QStringLiteral("varnel/varnel/state"));
    for (const QByteArray& state : states) {
        const QJsonObject object = QJsonDocument::fromJson(state).object();
        EXPECT_FLOAT_EQ(static_cast<float>(object.value(QStringLiteral("voltage")).toDouble()),
                        instrument.values[0]);
        EXPECT_EQ(object.value(QStringLiteral("voltage_range")).toInt(), 300);
    }
    form->connectButton->click();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto words = subscriber.Payloads(QStringLiteral("varnel/varnel/availability"));
            return !words.empty() && words.back() == QByteArrayLiteral("offline");
        },
        10000));
    const std::vector<QByteArray> words =
        subscriber.Payloads(QStringLiteral("varnel/varnel/availability"));
    EXPECT_NE(std::find(words.begin(), words.end(), QByteArrayLiteral("online")), words.end());
}

} // namespace
