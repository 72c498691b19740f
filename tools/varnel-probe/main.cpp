// varnel-probe: the panel as the program builds it, with a stopwatch attached, for the figures
// in bench/. It starts the window, presses "Подкл.", polls for a while and writes what it saw:
//   main <ns>            entry to main, CLOCK_MONOTONIC
//   shown <ns>           the window exposed
//   connected <ns>       the connected state entered
//   text <ns> <index>    a panel's value text changed
//   cpu <ns>             process CPU time over the polling run
//   maxrss <kB>          peak resident memory
//   panels <n>           panels on screen
#include "app/MainForm.h"
#include "instrument/VNValueContainer.h"
#include "platform/AppFonts.h"
#include "platform/QtComponentFactory.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

std::int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t CpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    const std::int64_t started = Now();
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QFile err;
        (void)err.open(stderr, QIODevice::WriteOnly);
        err.write("usage: varnel-probe SECONDS OUTPUT\n");
        return 2;
    }
    bool ok = false;
    const int seconds = args[1].toInt(&ok);
    if (!ok || seconds < 1)
        return 2;
    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const auto line = [&out](const char* key, std::int64_t value, int extra = -1) {
        QByteArray text = QByteArray(key) + ' ' + QByteArray::number(value);
        if (extra >= 0)
            text += ' ' + QByteArray::number(extra);
        out.write(text + '\n');
    };
    line("main", started);

    TAppFonts::Register();
    TQtComponentFactory factory;
    auto form = std::make_unique<TForm1>(factory);
    form->show();
    while (!form->windowHandle() || !form->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    line("shown", Now());

    // Recorded in memory while polling, written at the end, so the disk stays out of the timing.
    struct TChange {
        std::int64_t at;
        int index;
    };
    std::vector<TChange> changes;
    changes.reserve(static_cast<std::size_t>(seconds) * 8 + 64);
    for (const auto& panel : form->ValueControls()) {
        const int index = panel->Index;
        const auto record = [&changes, index] { changes.push_back({Now(), index}); };
        QObject::connect(panel->ValueEdit, &QLineEdit::textChanged, panel->ValueEdit, record);
    }

    form->Button1->click();
    QTimer poll;
    std::int64_t cpuAtConnect = 0;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!form->IsConnected())
            return;
        poll.stop();
        line("connected", Now());
        cpuAtConnect = CpuNs();
        QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    });
    poll.start(1);
    application.exec();
    if (cpuAtConnect == 0)
        return 1;

    line("cpu", CpuNs() - cpuAtConnect);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    line("maxrss", usage.ru_maxrss);
    line("panels", static_cast<std::int64_t>(form->ValueControls().size()));
    for (const TChange& c : changes)
        line("text", c.at, c.index);
    return 0;
}
