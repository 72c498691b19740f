// varnel-floor: what Qt itself costs for the panel's job, the floor the panel is measured
// against. A plain window of five line edits; once a second it writes the instrument's read
// request on the port, waits for the 51-byte answer and sets the five values as text. No link
// layer, no checks, no settings: whatever the panel costs above this is ours.
//   varnel-floor PORT SECONDS OUTPUT
// writes "cpu <ns>", "rss_start <kB>", "rss_end <kB>" and "maxrss <kB>" for the polling run, as
// varnel-probe does.
#include "bench/Measure.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSerialPort>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <bit>
#include <cstdint>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Read 23 holding registers from address 0 of slave 10, with its CRC.
constexpr std::array<char, 8> request{0x0A, 0x03, 0x00, 0x00,
                                      0x00, 0x17, 0x04, static_cast<char>(0xBF)};
constexpr qsizetype answerBytes = 3 + 46 + 2;

// The n-th single of an answer: the register with the higher address carries the upper half.
float Value(const QByteArray& answer, int n) {
    const auto byte = [&answer](int at) { return static_cast<std::uint8_t>(answer[at]); };
    const int at = 3 + 4 * n;
    const std::uint32_t bits = std::uint32_t{byte(at + 2)} << 24 |
                               std::uint32_t{byte(at + 3)} << 16 | std::uint32_t{byte(at)} << 8 |
                               std::uint32_t{byte(at + 1)};
    return std::bit_cast<float>(bits);
}

// The window, the port and the stopwatch of one polling run.
class TFloor {
public:
    TFloor(const QString& portName, int seconds, QFile& out)
        : port(portName), seconds(seconds), out(out) {
        auto* layout = new QVBoxLayout(&window);
        for (QLineEdit*& edit : edits) {
            edit = new QLineEdit(&window);
            edit->setReadOnly(true);
            layout->addWidget(edit);
        }
        QObject::connect(&port, &QSerialPort::readyRead, &port, [this] { OnReadyRead(); });
        QObject::connect(&poll, &QTimer::timeout, &port, [this] {
            answer.clear();
            port.write(request.data(), request.size());
        });
    }

    bool Start() {
        port.setBaudRate(9600);
        if (!port.open(QIODevice::ReadWrite)) {
            return false;
        }
        window.show();
        poll.start(1000);
        return true;
    }

    // Writes the figures of the run; false when no answer ever came.
    bool Finish() {
        out.write("cpu " + QByteArray::number(ProcessCpuNowNs() - cpuAtStart) + '\n');
        out.write("rss_end " + QByteArray::number(ResidentKb()) + '\n');
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        out.write("maxrss " + QByteArray::number(usage.ru_maxrss) + '\n');
        return cpuAtStart != 0;
    }

private:
    void OnReadyRead() {
        answer += port.readAll();
        if (answer.size() < answerBytes) {
            return;
        }
        for (int n = 0; n < 5; ++n) {
            edits[static_cast<std::size_t>(n)]->setText(QString::number(Value(answer, n), 'f', 3));
        }
        answer.clear();
        if (cpuAtStart == 0) {
            out.write("rss_start " + QByteArray::number(ResidentKb()) + '\n');
            cpuAtStart = ProcessCpuNowNs();
            QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
        }
    }

    QSerialPort port;
    int seconds;
    QFile& out;
    QWidget window;
    std::array<QLineEdit*, 5> edits{};
    QTimer poll;
    QByteArray answer;
    std::int64_t cpuAtStart = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int seconds = args.size() == 4 ? args[2].toInt(&ok) : 0;
    QFile out(args.value(3));
    if (!ok || seconds < 1 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 2;
    }
    TFloor floor(args[1], seconds, out);
    if (!floor.Start()) {
        return 1;
    }
    QApplication::exec();
    return floor.Finish() ? 0 : 1;
}
