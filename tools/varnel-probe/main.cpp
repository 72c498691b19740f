// varnel-probe: the panel as the program builds it, with a stopwatch attached, for the figures
// in bench/. It starts the window, presses "Подкл.", polls for a while and writes what it saw:
//   main <ns>            entry to main, CLOCK_MONOTONIC
//   shown <ns>           the window exposed
//   connected <ns>       the connected state entered
//   text <ns> <index>    a panel's value text changed
//   cpu <ns>             process CPU time over the polling run
//   watched <ns>         CPU time of the --watch process over the same run
//   rss_start <kB>       resident memory when polling starts
//   rss_end <kB>         resident memory when it ends
//   maxrss <kB>          peak resident memory
//   panels <n>           panels on screen
//   open <ns>            with --open: from asking for the record to its window's first drawing
//   open_rss_before <kB> resident memory just before, and open_rss_after just after
// Options, before SECONDS OUTPUT:
//   --chart     opens "График" at the span the settings file names
//   --record    starts a record in the settings' folder
//   --fill      gives the chart an hour of samples before polling, as after an hour's run
//   --watch PID also measures another process, such as the X server
//   --open FILE opens that record a second into the polling, as "Открыть запись…" does
#include "app/ChartPlot.h"
#include "app/MainWindow.h"
#include "app/RecordChartForm.h"
#include "app/Recording.h"
#include "bench/Measure.h"
#include "instrument/VNValueContainer.h"
#include "platform/AppFonts.h"
#include "platform/QtComponentFactory.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

struct TOptions {
    int seconds = 0;
    QString output;
    bool chart = false;
    bool record = false;
    bool fill = false;
    qint64 watch = 0;
    QString open;
};

std::int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// CPU time of every thread of another process, in nanoseconds, as the scheduler counts it; 0
// when it is gone. /proc/PID/stat counts in clock ticks of 10 ms, and the X server's minute for
// the chart is a few of them.
std::int64_t ProcessCpuNs(qint64 pid) {
    if (pid <= 0) {
        return 0;
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    std::int64_t total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QChar('/') + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            total += schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    return total;
}

bool ParseOptions(const QStringList& args, TOptions& options) {
    QStringList rest;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--chart")) {
            options.chart = true;
        } else if (args[i] == QStringLiteral("--record")) {
            options.record = true;
        } else if (args[i] == QStringLiteral("--fill")) {
            options.fill = true;
        } else if (args[i] == QStringLiteral("--open") && i + 1 < args.size()) {
            options.open = args[++i];
        } else if (args[i] == QStringLiteral("--watch") && i + 1 < args.size()) {
            options.watch = args[++i].toLongLong();
        } else {
            rest.append(args[i]);
        }
    }
    bool ok = false;
    options.seconds = rest.size() == 2 ? rest[0].toInt(&ok) : 0;
    options.output = rest.value(1);
    return ok && options.seconds >= 1;
}

// An hour of samples a second apart, ending now, as the history holds them after an hour's poll
// of varnel-sim with its default reading and noise, so that its first real sample moves no axis.
void FillHour(TRecording& recording) {
    const QDateTime end = QDateTime::currentDateTimeUtc();
    // The hour is history for the chart, not readings for the broker.
    auto onSample = std::exchange(recording.OnSample, nullptr);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(1.0, 0.002);
    TParameterArray values(5);
    for (int i = 3600; i > 0; --i) {
        recording.SetClock([end, i] { return end.addSecs(-i); });
        const double u = 230.0 * noise(random);
        const double current = 1.5 * noise(random);
        const double factor = std::min(0.87 * noise(random), 1.0);
        values = {static_cast<float>(u), static_cast<float>(current),
                  static_cast<float>(u * current * factor), static_cast<float>(u * current),
                  static_cast<float>(factor)};
        recording.AddResponse(values, 5.0, 300);
    }
    recording.SetClock([] { return QDateTime::currentDateTimeUtc(); });
    recording.OnSample = std::move(onSample);
}

class TProbe {
public:
    TProbe(const TOptions& options, QFile& out) : options(options), out(out) {}

    void Line(const char* key, std::int64_t value, int extra = -1) {
        QByteArray text = QByteArray(key) + ' ' + QByteArray::number(value);
        if (extra >= 0) {
            text += ' ' + QByteArray::number(extra);
        }
        out.write(text + '\n');
    }

    void Show(TMainWindow& form) {
        form.show();
        while (!form.windowHandle() || !form.windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        Line("shown", Now());
        // Recorded in memory while polling, written at the end, so the disk stays out of the
        // timing.
        changes.reserve(static_cast<std::size_t>(options.seconds) * 8 + 64);
        for (const auto& panel : form.ValueControls()) {
            const int index = panel->Index;
            const auto record = [this, index] { changes.push_back({Now(), index}); };
            QObject::connect(panel->ValueEdit, &QLineEdit::textChanged, panel->ValueEdit, record);
        }
        if (options.chart) {
            form.chartAction->trigger();
        }
        // The chart's first layout and paint are a cost of opening it, not of polling: they are
        // over before the stopwatch starts.
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
        // Last, so that the first poll follows the hour without a gap, as it would after an
        // hour's run.
        if (options.fill) {
            FillHour(form.Recording());
        }
        if (options.record) {
            form.startRecordAction->trigger();
        }
        QCoreApplication::processEvents();
    }

    // Polls from the connected state on for the chosen time; false when it never connected.
    bool Poll(TMainWindow& form) {
        form.connectButton->click();
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, &wait, [&] {
            if (!form.IsConnected()) {
                return;
            }
            wait.stop();
            Line("connected", Now());
            Line("rss_start", ResidentKb());
            cpuAtConnect = ProcessCpuNowNs();
            watchedAtConnect = ProcessCpuNs(options.watch);
            QTimer::singleShot(options.seconds * 1000, qApp, [this] { EndPolling(); });
            if (!options.open.isEmpty()) {
                QTimer::singleShot(1000, qApp, [this, &form] { OpenRecord(form); });
            }
        });
        wait.start(1);
        QApplication::exec();
        return cpuAtConnect != 0;
    }

    void Finish(const TMainWindow& form) {
        Line("cpu", cpuAtEnd - cpuAtConnect);
        if (options.watch > 0) {
            Line("watched", watchedAtEnd - watchedAtConnect);
        }
        Line("rss_end", rssAtEnd);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        Line("maxrss", usage.ru_maxrss);
        Line("panels", static_cast<std::int64_t>(form.ValueControls().size()));
        for (const TChange& change : changes) {
            Line("text", change.at, change.index);
        }
    }

private:
    // The run's end is read while the windows still stand: quitting closes them first, and the
    // chart's backing store let go of made its memory seem to shrink over the run.
    void EndPolling() {
        cpuAtEnd = ProcessCpuNowNs();
        watchedAtEnd = ProcessCpuNs(options.watch);
        rssAtEnd = ResidentKb();
        QCoreApplication::quit();
    }

    // Asks for the record and notes when its window has first been drawn.
    void OpenRecord(TMainWindow& form) {
        const std::int64_t rssBefore = ResidentKb();
        const std::int64_t start = Now();
        form.Recording().OnRecordOpened = [this, start, rssBefore](TRecordChartForm* window) {
            if (window == nullptr) {
                return;
            }
            auto drawn = std::make_shared<QMetaObject::Connection>();
            *drawn = QObject::connect(window->Plot(), &TChartPlot::Painted, window->Plot(),
                                      [this, start, rssBefore, drawn] {
                                          QObject::disconnect(*drawn);
                                          Line("open", Now() - start);
                                          Line("open_rss_before", rssBefore);
                                          Line("open_rss_after", ResidentKb());
                                      });
        };
        form.Recording().OpenRecord(options.open);
    }

    struct TChange {
        std::int64_t at;
        int index;
    };
    const TOptions& options;
    QFile& out;
    std::vector<TChange> changes;
    std::int64_t cpuAtConnect = 0;
    std::int64_t watchedAtConnect = 0;
    std::int64_t cpuAtEnd = 0;
    std::int64_t watchedAtEnd = 0;
    std::int64_t rssAtEnd = 0;
};

} // namespace

int main(int argc, char** argv) {
    const std::int64_t started = Now();
    QApplication application(argc, argv);
    TOptions options;
    if (!ParseOptions(QCoreApplication::arguments(), options)) {
        QFile err;
        (void)err.open(stderr, QIODevice::WriteOnly);
        err.write(
            "usage: varnel-probe [--chart] [--record] [--fill] [--watch PID] [--open FILE] SECONDS "
            "OUTPUT\n");
        return 2;
    }
    QFile out(options.output);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 1;
    }
    TProbe probe(options, out);
    probe.Line("main", started);

    TAppFonts::Register();
    TQtComponentFactory factory;
    auto form = std::make_unique<TMainWindow>(factory);
    probe.Show(*form);
    if (!probe.Poll(*form)) {
        return 1;
    }
    probe.Finish(*form);
    return 0;
}
