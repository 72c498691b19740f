#include "platform/Documents.h"
#include "platform/QtComponentFactory.h"
#include "session/InstrumentSession.h"
#include "settings/VarnelConfig.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// The whole chain on Windows: the session on the program's own factory, its Win32 port on a COM
// port that wine maps, varnel-sim behind it. The adapter is pulled out (the far end's line
// ends) and plugged back in at the same name; with the reconnect on, the readings come back by
// themselves. win_serial_test.py pulls and plugs when the test asks through a folder of its own.
namespace {

TEST(SessionRideOutWinTest, AnAdapterPulledOutAndPluggedBackInIsRiddenOut) {
    const QString port = qEnvironmentVariable("VARNEL_TEST_REPLUG_COM");
    const QString control = qEnvironmentVariable("VARNEL_TEST_CONTROL_DIR");
    if (port.isEmpty() || control.isEmpty()) {
        GTEST_SKIP() << "no COM port to pull out and plug back in (win_serial_test.py maps one)";
    }
    const QString company =
        QStringLiteral("/VarnelRideOutTest-%1").arg(QCoreApplication::applicationPid());
    const QString folder = TDocuments::Path() + company + QStringLiteral("/Varnel");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile settings(folder + QStringLiteral("/Settings.txt"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[Main]\r\nPort=%1\r\nRate=9600\r\n[Reconnect]\r\nAuto=1\r\n")
                           .arg(port)
                           .toUtf8());
    }
    int accepted = 0;
    QList<TInstrumentSession::TState> states;
    QStringList failures;
    {
        TVarnelConfig config(company, QStringLiteral("/Varnel"), QStringLiteral("/Settings.txt"));
        TQtComponentFactory factory;
        TInstrumentSession session(factory, config);
        session.OnAccepted = [&](const TParameterArray&, double, int) { ++accepted; };
        session.OnStateChanged = [&] { states.append(session.State()); };
        session.OnFailure = [&](const TException& error, TInstrumentSession::TReportStyle) {
            failures.append(error.Message());
        };
        session.Connect();
        ASSERT_TRUE(WaitFor([&] { return accepted >= 2; }, 60000)) << accepted;

        QFile(control + QStringLiteral("/unplug")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(WaitFor(
            [&] { return session.State() == TInstrumentSession::TState::OutOfLine; }, 60000));
        ASSERT_TRUE(
            WaitFor([&] { return QFile::exists(control + QStringLiteral("/replugged")); }, 60000));
        const int before = accepted;
        ASSERT_TRUE(WaitFor(
            [&] {
                return session.State() == TInstrumentSession::TState::Connected &&
                       accepted >= before + 2;
            },
            60000))
            << "state " << static_cast<int>(session.State()) << ", " << accepted << " readings";
        session.Stop();
    }
    // Riding it out is quiet: the user reads of no failure.
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
    EXPECT_TRUE(states.contains(TInstrumentSession::TState::OutOfLine));
    QDir(TDocuments::Path() + company).removeRecursively();
}

} // namespace
