#pragma once

#include "app/MainWindow.h"
#include "instrument/VNValueContainer.h"
#include "tests/app/FormHarness.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

// The window on a virtual clock, its port answered by an instrument model.
class FormTestBase : public testing::Test {
protected:
    TFormHarness harness;
    TInstrumentModel instrument;
    TVirtualComponentFactory factory;
    std::unique_ptr<TMainWindow> form;

    TMainWindow& MakeForm(const QString& settings = QStringLiteral("[Main]\nPort=COM5\n"));
    // The port and pollTimer of the window made last.
    TScriptedPort& Port() { return factory.Port(portIndex); }
    TVirtualClock& Clock() { return factory.Clock(); }
    TVirtualTimer& PollTimer() { return *factory.Timer(timerIndex); }

    // Moves virtual time a millisecond at a time until `done` holds; false when it never did.
    bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 10000);
    // "Подкл." and the display echo.
    void Connect();
    // Up to the next poll tick and through every exchange that follows it.
    void Poll();
    QList<QByteArray> Writes();
    QByteArray LastWrite();
    // Texts of the panels on screen, in grid order.
    QStringList PanelTexts() const;
    QStringList PanelTitles() const;

public:
    // What a fresh panel of the same quantity shows for `value` under the given limits.
    static QString Expected(const TVNValueContainer& panel, float value, double limitI, int limitU);
    // On a window connected over a real port: "Стоп" empties the panels and leaves the port
    // open, "Подкл." reconnects over it, and no box opened.
    static void ExpectStopThenConnectReconnects(TMainWindow& window,
                                                const std::vector<TFormHarness::TBox>& boxes);

protected:
    // The checked button of a list, -1 when none is.
    static int Checked(std::span<QRadioButton* const> buttons);

private:
    int portIndex = 0;
    int timerIndex = 0;
};
