/*
 * Stops the child and switches its faults by POSIX signals, judging the effect by exit status or
 * log.
 */
#include "tests/tools/SimProcess.h"

#include <QTest>
#include <csignal>

int TSimProcess::Stop() {
    process.terminate();
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool TSimProcess::SwitchFaults() {
    const auto switches = [this] {
        return Count(QStringLiteral("faults on")) + Count(QStringLiteral("faults off"));
    };
    // Counted before the signal, or a quick switch would go unnoticed.
    const int before = switches();
    ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
    return QTest::qWaitFor([&] { return switches() > before; }, 30000);
}
