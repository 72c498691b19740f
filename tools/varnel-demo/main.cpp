// varnel-demo.exe, the Start menu's "Varnel (демо)": what tools/run.sh --tcp does on Linux. It
// starts varnel-sim.exe as a Modbus TCP gateway on a free loopback port, writes the demo's own
// Settings.txt with its address in a settings home of the demo's own (%LOCALAPPDATA%\Varnel\Demo,
// never the user's Documents\Orlamet), starts the panel on that home and stops the simulator when
// the panel closes. A GUI program with no console: a failure is said in a message box.
#include "platform/RunningProgram.h"
#include "tools/varnel-demo/DemoSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <windows.h>

namespace {

// The simulator names its address at once; a slow first start of a cold machine is given time.
constexpr int startMs = 20000;

struct TDemoFailure {
    QString text;
};

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void Say(const QString& text) {
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"Varnel (демо)",
                MB_OK | MB_ICONERROR);
}

// The simulator is a console program, and so is the panel's build today: no console window is
// opened beside the demo's window.
void WithoutConsole(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

// The simulator ends with the launcher however the launcher ends (killed, the session closed):
// it is put in a job that ends what it holds when its last handle, the launcher's, closes.
void TieToLauncher(const QProcess& process) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(process.processId()));
    if (child != nullptr) {
        AssignProcessToJobObject(job, child);
        CloseHandle(child);
    }
    // The job's handle stays open for as long as the launcher lives.
}

// The simulator's address, from its "Port=" line.
QString AwaitAddress(QProcess& sim) {
    QString printed;
    const QDeadlineTimer deadline(startMs);
    for (;;) {
        const QString port = SimulatorPort(printed);
        if (!port.isEmpty())
            return port;
        if (!sim.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            printed += QString::fromLocal8Bit(sim.readAll());
            throw TDemoFailure{QStringLiteral("Имитатор прибора не сообщил свой адрес.\n%1")
                                   .arg(printed.trimmed())};
        }
        printed += QString::fromLocal8Bit(sim.readAll());
    }
}

void WriteSettings(const QString& path, const QString& port) {
    if (!WriteDemoSettings(path, port))
        throw TDemoFailure{QStringLiteral("Не удалось записать файл %1.").arg(Native(path))};
}

// The panel on the demo's home, given what the shortcut was given, as tools/run.sh passes its own
// on. Its windows say «демо» in their titles: never taken for the panel at a real bench.
void StartPanel(QProcess& panel, const QString& documents) {
    WithoutConsole(panel);
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VARNEL_DOCUMENTS_DIR"), Native(documents));
    environment.insert(QStringLiteral("VARNEL_DEMO"), QStringLiteral("1"));
    panel.setProcessEnvironment(environment);
    panel.start(QCoreApplication::applicationDirPath() + QStringLiteral("/varnel.exe"),
                QCoreApplication::arguments().mid(1));
}

int RunDemo() {
    const QString here = QCoreApplication::applicationDirPath();
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        throw TDemoFailure{QStringLiteral("Не задана папка LOCALAPPDATA: демо негде хранить "
                                          "свои настройки.")};
    const QString home = QDir::fromNativeSeparators(local) + QStringLiteral("/Varnel/Demo");
    // The panel's Documents folder in the demo: its settings go to Orlamet/Varnel under it, as
    // under the user's own.
    const QString documents = home + QStringLiteral("/Documents");
    const QString folder = documents + QStringLiteral("/Orlamet/Varnel");
    if (!QDir().mkpath(folder))
        throw TDemoFailure{QStringLiteral("Не удалось создать папку %1.").arg(Native(folder))};

    // The simulator's log of this run only: each poll adds two lines.
    const QString log = home + QStringLiteral("/varnel-sim.log");
    QFile::remove(log);
    QProcess sim;
    WithoutConsole(sim);
    sim.setProcessChannelMode(QProcess::MergedChannels);
    const QString simProgram = here + QStringLiteral("/varnel-sim.exe");
    sim.start(simProgram, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--log"), Native(log)});
    if (!sim.waitForStarted(startMs))
        throw TDemoFailure{QStringLiteral("Не удалось запустить имитатор прибора %1: %2")
                               .arg(Native(simProgram), sim.errorString())};
    TieToLauncher(sim);
    const QString port = AwaitAddress(sim);
    WriteSettings(folder + QStringLiteral("/Settings.txt"), port);

    QProcess panel;
    StartPanel(panel, documents);
    if (!panel.waitForStarted(startMs)) {
        sim.kill();
        sim.waitForFinished(startMs);
        throw TDemoFailure{QStringLiteral("Не удалось запустить панель %1: %2")
                               .arg(Native(panel.program()), panel.errorString())};
    }
    panel.waitForFinished(-1);
    sim.kill();
    sim.waitForFinished(startMs);
    return panel.exitStatus() == QProcess::NormalExit ? panel.exitCode() : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Seen by the setup program, which replaces no file of a running program.
    const TRunningProgram running("varnel-demo");
    QCoreApplication app(argc, argv);
    try {
        return RunDemo();
    } catch (const TDemoFailure& failure) {
        Say(failure.text);
        return 1;
    }
}
