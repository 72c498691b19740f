#include "tests/app/FormTestBase.h"

#include "instrument/ValueContainerI.h"
#include "instrument/ValueContainerK.h"
#include "instrument/ValueContainerP.h"
#include "instrument/ValueContainerQ.h"
#include "instrument/ValueContainerU.h"
#include "tests/support/WaitFor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TMainWindow& FormTestBase::MakeForm(const QString& settings) {
    if (!settings.isNull()) {
        harness.WriteSettings(settings);
    }
    factory.SetResponder([this](const QByteArray& request) { return instrument.Answer(request); },
                         10);
    // pollTimer is the window's first timer; the link makes the port.
    timerIndex = factory.TimerCount();
    portIndex = factory.PortCount();
    form = std::make_unique<TMainWindow>(factory);
    return *form;
}

bool FormTestBase::AdvanceUntil(const std::function<bool()>& done, int limitMs) {
    for (int i = 0; i < limitMs && !done(); ++i) {
        Clock().Advance(1);
    }
    return done();
}

void FormTestBase::Connect() {
    form->connectButton->click();
    ASSERT_TRUE(AdvanceUntil([this] { return form->IsConnected(); }));
}

void FormTestBase::Poll() {
    const qint64 next = PollTimer().NextTick();
    ASSERT_GE(next, Clock().Now());
    Clock().Advance(static_cast<int>(next - Clock().Now()));
    Clock().Advance(400);
}

QList<QByteArray> FormTestBase::Writes() {
    QList<QByteArray> writes;
    for (const TScriptedWrite& write : Port().Writes()) {
        writes.append(write.bytes);
    }
    return writes;
}

QByteArray FormTestBase::LastWrite() {
    const QList<QByteArray> writes = Writes();
    return writes.isEmpty() ? QByteArray() : writes.back();
}

QStringList FormTestBase::PanelTexts() const {
    QStringList texts;
    for (const auto& panel : form->ValueControls()) {
        texts.append(panel->ValueEdit->text());
    }
    return texts;
}

QStringList FormTestBase::PanelTitles() const {
    QStringList titles;
    for (const auto& panel : form->ValueControls()) {
        titles.append(panel->Title);
    }
    return titles;
}

QString FormTestBase::Expected(const TVNValueContainer& panel, float value, double limitI,
                               int limitU) {
    std::unique_ptr<TVNValueContainer> fresh;
    switch (panel.Index) {
    case 0:
        fresh = std::make_unique<TValueContainerU>();
        break;
    case 1:
        fresh = std::make_unique<TValueContainerI>();
        break;
    case 2:
        fresh = std::make_unique<TValueContainerP>();
        break;
    case 3:
        fresh = std::make_unique<TValueContainerQ>();
        break;
    default:
        fresh = std::make_unique<TValueContainerK>();
        break;
    }
    fresh->SetValue(static_cast<double>(value), limitI, limitU);
    return fresh->ValueEdit->text();
}

int FormTestBase::Checked(std::span<QRadioButton* const> buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void FormTestBase::ExpectStopThenConnectReconnects(TMainWindow& window,
                                                   const std::vector<TFormHarness::TBox>& boxes) {
    window.connectButton->click();
    for (const auto& panel : window.ValueControls()) {
        EXPECT_TRUE(panel->ValueEdit->text().isEmpty());
    }
    window.connectButton->click();
    ASSERT_TRUE(WaitFor([&window] { return window.IsConnected(); }));
    EXPECT_TRUE(boxes.empty());
}
