#include "platform/ConsoleLine.h"
#include "platform/InstanceLock.h"
#include "platform/OutsideText.h"
#include "platform/PortAddress.h"
#include "platform/QtComponentFactory.h"
#include "platform/RunningProgram.h"
#include "platform/StopRequest.h"
#include "recorder/BenchRecorder.h"
#include "recorder/CommandLineText.h"
#include "serve/ServeAddress.h"
#include "settings/Profile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <optional>

namespace {

// One line on standard error, flushed at once: journald keeps each as it comes.
void Say(const QString& line) {
    // The last guard of the one line: whatever a line quotes from outside was escaped where it
    // was quoted, and anything that slipped through still cannot split it.
    WriteErrorLine(TOutsideText::Escaped(line));
}

const char usage[] = "varnel-recorder [ПАРАМЕТРЫ]";

// One paragraph, wrapped to the console by the help.
const char description[] =
    "Записывает показания прибора Varnel без окна: раз в секунду опрашивает прибор "
    "по Modbus RTU и пишет каждое показание в запись CSV, как панель. Порт и скорость "
    "берутся из настроек профиля (Orlamet/Varnel/Профили/ИМЯ/Settings.txt в папке "
    "документов, без профиля Orlamet/Varnel/Settings.txt); записи ложатся в папку "
    "«Записи» рядом с ними. Пропавшую связь восстанавливает сам. SIGTERM, SIGINT или "
    "Ctrl+C: последняя строка записана, порт закрыт, выход с кодом 0.";

const char helpHint[] = "Справка: varnel-recorder --help";

struct TParsed {
    TBenchRecorder::TOptions options;
    std::optional<int> exitCode;
};

// The options as --help lists them.
struct TOptionSet {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("показать эту справку и выйти")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("показать версию и выйти")};
    QCommandLineOption profile{QStringLiteral("profile"),
                               QStringLiteral("профиль: свои настройки и записи"),
                               QStringLiteral("ИМЯ")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("порт на этот запуск, вместо сохранённого: "
                                           "устройство или адрес tcp://узел:порт, "
                                           "rtuovertcp://узел:порт; в настройки не пишется"),
                            QStringLiteral("ПУТЬ")};
    QCommandLineOption noRecord{QStringLiteral("no-record"),
                                QStringLiteral("опрашивать без записи")};
    QCommandLineOption serve{
        QStringLiteral("serve"),
        QStringLiteral("открыть доступ к прибору по Modbus TCP (устройство 10) "
                       "для панели и других программ: порт или узел:порт, "
                       "узел по умолчанию 127.0.0.1, порт 0 — свободный; "
                       "вместо ключа Listen раздела [Serve]"),
        QStringLiteral("[УЗЕЛ:]ПОРТ")};
    QCommandLineOption variant{QStringLiteral("variant"),
                               QStringLiteral("исполнение прибора: 1 (Varnel/1, до 1 А) "
                                              "или 2 (Varnel/2), по умолчанию 2"),
                               QStringLiteral("N"), QStringLiteral("2")};

    QList<QCommandLineOption> All() const {
        return {help, version, profile, port, noRecord, serve, variant};
    }
};

TParsed Refuse(const QString& line) {
    Say(QStringLiteral("varnel-recorder: ") + line);
    return {{}, 2};
}

// A command line that was not understood: why, and on a line of its own where to read more.
TParsed RefuseWithHint(const QString& line) {
    Refuse(line);
    Say(QString::fromUtf8(helpHint));
    return {{}, 2};
}

// A --port with a scheme must be an address that can be reached: refused before anything runs.
std::optional<TParsed> CheckPortAddress(const QString& port) {
    const QString problem = TPortAddress::Problem(port);
    if (problem.isEmpty()) {
        return std::nullopt;
    }
    return Refuse(problem);
}

// A --serve that is no address to listen on: refused before anything runs.
std::optional<TParsed> CheckServeAddress(const QCommandLineParser& parser,
                                         const QCommandLineOption& serve) {
    QString problem;
    if (!parser.isSet(serve) || TServeAddress::Parse(parser.value(serve), problem)) {
        return std::nullopt;
    }
    return Refuse(problem);
}

// The options once they parsed: what they ask for, or why they are refused.
TParsed Check(const QCommandLineParser& parser, const TOptionSet& set) {
    if (parser.isSet(set.help)) {
        WriteOutput(TCommandLineText::Help(QString::fromUtf8(usage), QString::fromUtf8(description),
                                           set.All()));
        return {{}, 0};
    }
    if (parser.isSet(set.version)) {
        WriteOutput(QStringLiteral("varnel-recorder " VARNEL_VERSION "\n"));
        return {{}, 0};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return RefuseWithHint(
            QStringLiteral("лишний параметр: %1")
                .arg(TOutsideText::Escaped(parser.positionalArguments().constFirst())));
    }
    if (parser.isSet(set.profile) && !TProfile::IsValidName(parser.value(set.profile))) {
        return Refuse(TProfile::NameRule());
    }
    const QString variant = parser.value(set.variant);
    if (variant != QLatin1String("1") && variant != QLatin1String("2")) {
        return Refuse(QStringLiteral("исполнение прибора — 1 или 2, а не «%1»")
                          .arg(TOutsideText::Escaped(variant)));
    }
    const QString port = TPortAddress::AsTyped(parser.value(set.port));
    if (auto refused = CheckPortAddress(port)) {
        return *refused;
    }
    if (auto refused = CheckServeAddress(parser, set.serve)) {
        return *refused;
    }
    TParsed parsed;
    parsed.options.profile = parser.value(set.profile);
    parsed.options.port = port;
    parsed.options.record = !parser.isSet(set.noRecord);
    parsed.options.serve = parser.value(set.serve).trimmed();
    parsed.options.variant = variant == QLatin1String("1") ? TInstrumentSession::TVariant::UpTo1A
                                                           : TInstrumentSession::TVariant::From1A;
    return parsed;
}

TParsed Parse(const QCoreApplication& application) {
    QCommandLineParser parser;
    const TOptionSet set;
    parser.addOptions(set.All());
    if (!parser.parse(application.arguments())) {
        return RefuseWithHint(TCommandLineText::ParseFailure(application.arguments(), set.All()));
    }
    return Check(parser, set);
}

// Only a lock another live process holds means the profile is open; a lock that could not be
// made at all (no space, no right to write) says so.
QString LockRefusal(const QString& profile, const TInstanceLock& lock) {
    return lock.HeldByOther() ? TProfile::AlreadyOpenText(profile, lock.Holder())
                              : TProfile::LockFailedText(profile, lock.FailureText());
}

} // namespace

int main(int argc, char** argv) {
    // Seen by the setup program, which replaces no file of a running program.
    const TRunningProgram running("varnel-recorder");
    // Qt's own event loop in place of GLib's: GLib wakes itself through an eventfd whenever the
    // set of watched descriptors changes, a few system calls a poll that a recorder running for
    // months on a Pi has no use for. Nothing here needs GLib's loop.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-recorder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    const TParsed parsed = Parse(application);
    if (parsed.exitCode) {
        return *parsed.exitCode;
    }
    const TBenchRecorder::TOptions& options = parsed.options;

    std::optional<TInstanceLock> lock;
    if (!options.profile.isEmpty()) {
        lock.emplace(TProfile::Folder(options.profile));
        if (!lock->TryLock()) {
            Say(LockRefusal(options.profile, *lock));
            return 1;
        }
    }
    // SIGTERM and SIGINT on Linux; Ctrl+C, Ctrl+Break, the console closed, a logoff on Windows.
    // Made before the recorder, so that it is gone after it: a closing console waits for that.
    TStopRequest stopRequest;
    if (!stopRequest.Installed()) {
        Say(QStringLiteral("varnel-recorder: не удалось установить обработчик сигналов"));
        return 1;
    }

    TQtComponentFactory factory;
    TBenchRecorder recorder(factory, options);
    recorder.OnLine = Say;
    int exitCode = 0;
    recorder.OnFinished = [&exitCode](TBenchRecorder::TExit code) {
        exitCode = code;
        QCoreApplication::exit(code);
    };
    stopRequest.Listen(&application, [&recorder] { recorder.Stop(); });
    // Started from the loop, so that a finish at once leaves it at once too.
    QMetaObject::invokeMethod(
        &application, [&recorder] { recorder.Start(); }, Qt::QueuedConnection);
    const int loopCode = application.exec();
    return loopCode != 0 ? loopCode : exitCode;
}
