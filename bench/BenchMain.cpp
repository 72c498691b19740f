#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Keeps every run's CPU time per iteration (steadier than wall time on a busy machine) so the
// CRC ratio can be printed after the table.
class TRecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so a log of the run stays readable.
    TRecordingReporter()
        : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    // The chart's benchmarks draw a real window, offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    for (const char* size : {"51", "1030"}) {
        const auto table = reporter.times.find(std::string("Crc16Table/") + size);
        const auto bitwise = reporter.times.find(std::string("Crc16Bitwise/") + size);
        if (table == reporter.times.end() || bitwise == reporter.times.end() ||
            table->second <= 0) {
            continue;
        }
        const double ratio = bitwise->second / table->second;
        std::printf("Crc16 over %s bytes: table %.1fx faster than bitwise (needs 3x)%s\n", size,
                    ratio, ratio >= 3 ? "" : "  TOO SLOW");
        if (ratio < 3) {
            status = 1;
        }
    }
    const auto response = reporter.times.find("ReadResponseHandling");
    if (response != reporter.times.end()) {
        std::printf("One read response (CRC, decode, five texts): %.0f ns\n", response->second);
        // What the chart and the record add to a poll, against the panel's own cost.
        for (const char* name :
             {"ChartPerPoll/10", "ChartPerPoll/60", "ChartPerPollPainted/60", "RecordRowPerPoll"}) {
            const auto extra = reporter.times.find(name);
            if (extra != reporter.times.end() && response->second > 0) {
                std::printf("%s: %.1f us, %.0fx one read response\n", name, extra->second,
                            extra->second * 1000 / response->second);
            }
        }
    }
    return status;
}
