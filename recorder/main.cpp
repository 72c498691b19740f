#include "platform/InstanceLock.h"
#include "platform/QtComponentFactory.h"
#include "platform/StopRequest.h"
#include "recorder/BenchRecorder.h"
#include "settings/Profile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace {

// One line on standard error, flushed at once: journald keeps each as it comes.
void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

const char description[] =
    "Записывает показания прибора Varnel без окна: раз в секунду опрашивает прибор\n"
    "по Modbus RTU и пишет каждое показание в запись CSV, как панель. Порт и скорость\n"
    "берутся из настроек профиля (Orlamet/Varnel/Профили/ИМЯ/Settings.txt в папке\n"
    "документов, без профиля Orlamet/Varnel/Settings.txt); записи ложатся в папку\n"
    "«Записи» рядом с ними. Пропавшую связь восстанавливает сам. SIGTERM или SIGINT:\n"
    "последняя строка записана, порт закрыт, выход с кодом 0.";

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
                            QStringLiteral("порт на этот запуск, вместо сохранённого; "
                                           "в настройки не пишется"),
                            QStringLiteral("ПУТЬ")};
    QCommandLineOption noRecord{QStringLiteral("no-record"),
                                QStringLiteral("опрашивать без записи")};
    QCommandLineOption variant{QStringLiteral("variant"),
                               QStringLiteral("исполнение прибора: 1 (Varnel/1, до 1 А) "
                                              "или 2 (Varnel/2), по умолчанию 2"),
                               QStringLiteral("N"), QStringLiteral("2")};
};

TParsed Refuse(const QString& line) {
    Say(QStringLiteral("varnel-recorder: ") + line);
    return {{}, 2};
}

// The options once they parsed: what they ask for, or why they are refused.
TParsed Check(const QCommandLineParser& parser, const TOptionSet& set) {
    if (parser.isSet(set.help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return {{}, 0};
    }
    if (parser.isSet(set.version)) {
        std::fputs("varnel-recorder " VARNEL_VERSION "\n", stdout);
        return {{}, 0};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse(QStringLiteral("лишний параметр: %1\nСправка: varnel-recorder --help")
                          .arg(parser.positionalArguments().constFirst()));
    }
    if (parser.isSet(set.profile) && !TProfile::IsValidName(parser.value(set.profile))) {
        return Refuse(TProfile::NameRule());
    }
    const QString variant = parser.value(set.variant);
    if (variant != QLatin1String("1") && variant != QLatin1String("2")) {
        return Refuse(QStringLiteral("исполнение прибора — 1 или 2, а не «%1»").arg(variant));
    }
    TParsed parsed;
    parsed.options.profile = parser.value(set.profile);
    parsed.options.port = parser.value(set.port);
    parsed.options.record = !parser.isSet(set.noRecord);
    parsed.options.variant = variant == QLatin1String("1") ? TInstrumentSession::TVariant::UpTo1A
                                                           : TInstrumentSession::TVariant::From1A;
    return parsed;
}

TParsed Parse(const QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const TOptionSet set;
    parser.addOptions({set.help, set.version, set.profile, set.port, set.noRecord, set.variant});
    if (!parser.parse(application.arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        const QString reason =
            unknown.isEmpty()
                ? QStringLiteral("после параметра нужно значение (%1)").arg(parser.errorText())
                : QStringLiteral("неизвестный параметр: --%1").arg(unknown.constFirst());
        return Refuse(reason + QStringLiteral("\nСправка: varnel-recorder --help"));
    }
    return Check(parser, set);
}

} // namespace

int main(int argc, char** argv) {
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
            Say(TProfile::AlreadyOpenText(options.profile, lock->Holder()));
            return 1;
        }
    }
    // Heard from here on; a request reaches the recorder from the loop, once it runs.
    TBenchRecorder* toStop = nullptr;
    if (!NStopRequest::Install(&application, [&toStop] {
            if (toStop != nullptr) {
                toStop->Stop();
            }
        })) {
        Say(QStringLiteral("varnel-recorder: не удалось установить обработчик сигналов"));
        return 1;
    }

    TQtComponentFactory factory;
    TBenchRecorder recorder(factory, options);
    toStop = &recorder;
    recorder.OnLine = Say;
    int exitCode = 0;
    recorder.OnFinished = [&exitCode](TBenchRecorder::TExit code) {
        exitCode = code;
        QCoreApplication::exit(code);
    };
    // Started from the loop, so that a finish at once leaves it at once too.
    QMetaObject::invokeMethod(
        &application, [&recorder] { recorder.Start(); }, Qt::QueuedConnection);
    const int loopCode = application.exec();
    NStopRequest::Done();
    return loopCode != 0 ? loopCode : exitCode;
}
