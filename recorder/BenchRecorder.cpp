#include "recorder/BenchRecorder.h"

#include "platform/FormatSettings.h"
#include "platform/OutsideText.h"
#include "platform/PortAddress.h"
#include "platform/PortFailure.h"
#include "session/Reconnector.h"
#include "settings/Profile.h"

#include <QDir>
#include <exception>
#include <utility>

namespace {

// A failure in one line: the message, and the reason under it in the box after it.
QString OneLine(const TException& error) {
    if (error.Detail().isEmpty()) {
        return error.Message();
    }
    const QString& message = error.Message();
    return message + (message.endsWith(QChar('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
           error.Detail();
}

// `sentence` with a clause after it: its own full stop gives way to the semicolon.
QString WithClause(const QString& sentence, const QString& clause) {
    QString head = sentence;
    while (head.endsWith(QChar('.'))) {
        head.chop(1);
    }
    return head + QStringLiteral("; ") + clause;
}

} // namespace

TBenchRecorder::TBenchRecorder(TComponentFactory& factory, const TOptions& options)
    : clock([] { return QDateTime::currentDateTimeUtc(); }), factory(factory), options(options) {
    config = std::make_unique<TVarnelConfig>(QStringLiteral("/Orlamet"),
                                             TProfile::ProgramName(options.profile),
                                             QStringLiteral("/Settings.txt"));
    session = std::make_unique<TInstrumentSession>(factory, *config);
    // Nobody is at the bench to press "Подкл." again: every drop a try can cure is ridden out.
    session->SetAlwaysRideOut(true);
    session->SetPortOverride(options.port);
    session->SetVariant(options.variant);
    session->OnStateChanged = [this] { OnStateChanged(); };
    session->OnFailure = [this](const TException& error, TInstrumentSession::TReportStyle) {
        OnFailure(error);
    };
    session->OnAccepted = [this](const TParameterArray& reading, double currentRange,
                                 int voltageRange) { Record(reading, currentRange, voltageRange); };
    publication = std::make_unique<TPublication>(factory, *config, options.profile);
    publication->OnStatusChanged = [this] { OnBrokerStatus(); };
    retryTimer = factory.CreateTimer();
    retryTimer->SetEnabled(false);
    retryTimer->SetInterval(waitForPortMs);
    retryTimer->OnTimer = [this] {
        retryTimer->SetEnabled(false);
        TryConnect();
    };
}

TBenchRecorder::~TBenchRecorder() {
    retryTimer->OnTimer = nullptr;
    session->OnStateChanged = nullptr;
    publication->OnStatusChanged = nullptr;
    if (recorder) {
        recorder->disconnect(this);
        recorder->Close();
    }
}

void TBenchRecorder::Say(const QString& line) {
    // Each text from outside is quoted escaped where it is quoted; this is the last guard of
    // the one line, for a text quoted by code that does not know it ends up in a journal.
    if (OnLine) {
        OnLine(TOutsideText::Escaped(line));
    }
}

void TBenchRecorder::Finish(TExit code) {
    if (finished) {
        return;
    }
    finished = true;
    retryTimer->SetEnabled(false);
    if (OnFinished) {
        OnFinished(code);
    }
}

QString TBenchRecorder::PortText() const {
    // An address is named as it was given: its slashes are no path's.
    const QString port = session->PortName();
    return TOutsideText::Escaped(TPortAddress::HasScheme(port) ? port
                                                               : QDir::toNativeSeparators(port));
}

QString TBenchRecorder::FailureLine(const TException& error) const {
    // The panel's advice names its menu «Порт»; the recorder has none, and a port is chosen on
    // its command line or in its settings file.
    const QString choose =
        QStringLiteral("укажите другой порт параметром --port или ключом Port в "
                       "разделе [Main] файла %1.")
            .arg(TOutsideText::Escaped(QDir::toNativeSeparators(config->SettingsPath())));
    const QString device = TOutsideText::Escaped(
        QDir::toNativeSeparators(TPortFailure::DevicePath(session->PortName())));
    switch (error.Kind()) {
    case TFailureKind::NoSuchDevice:
        return OneLine(error.WithMessage(
            error.Message(),
            QStringLiteral("Порта %1 в системе нет. Подключите адаптер или ").arg(device) +
                choose));
    case TFailureKind::NotSerial:
        return OneLine(error.WithMessage(
            error.Message(), QStringLiteral("%1 не последовательный порт: ").arg(device) + choose));
    default:
        return OneLine(error);
    }
}

void TBenchRecorder::Start() {
    if (session->PortName().isEmpty()) {
        Say(QStringLiteral("Порт не задан: укажите его параметром --port или ключом Port в разделе "
                           "[Main] файла %1.")
                .arg(TOutsideText::Escaped(QDir::toNativeSeparators(config->SettingsPath()))));
        Finish(NoPort);
        return;
    }
    if (IsAddressRefused()) {
        return;
    }
    Say(QStringLiteral("Порт %1, настройки %2")
            .arg(PortText(), TOutsideText::Escaped(config->SettingsPath())));
    publication->Restart();
    TryConnect();
}

bool TBenchRecorder::IsAddressRefused() {
    const QString problem = TPortAddress::Problem(session->PortName());
    if (problem.isEmpty()) {
        return false;
    }
    // A stored address no try could reach: said once, before any record is made.
    Say(problem);
    Finish(NoPort);
    return true;
}

void TBenchRecorder::TryConnect() {
    if (finished) {
        return;
    }
    try {
        session->Connect();
    } catch (const TException& error) {
        OnFailure(error);
    } catch (const std::exception& error) {
        OnFailure(TException(TException::MessageOf(error)));
    }
}

void TBenchRecorder::OnFailure(const TException& error) {
    if (finished) {
        return;
    }
    if (!TReconnector::IsCurable(error.Kind())) {
        // The same again at every try: access refused, no serial port, an exception answer.
        Say(FailureLine(error));
        StopRecord(QString());
        publication->Close();
        Finish(Failed);
        return;
    }
    // An adapter not plugged in yet, an instrument still off: waited for as a drop is.
    if (!waitingSaid) {
        Say(WithClause(FailureLine(error),
                       QStringLiteral("жду прибор на порту %1").arg(PortText())));
        waitingSaid = true;
    }
    retryTimer->SetEnabled(false);
    retryTimer->SetEnabled(true);
}

void TBenchRecorder::OnBrokerStatus() {
    const bool down = publication->IsBrokerUnavailable();
    const QString failure = down ? publication->FailureText() : QString();
    if (down && failure != brokerFailureSaid) {
        Say(QStringLiteral("Брокер недоступен: %1").arg(failure));
    } else if (!down && brokerDownSaid) {
        const qint64 dropped = publication->DroppedCount();
        Say(dropped > 0
                ? QStringLiteral("Брокер снова доступен; не отправлено показаний: %1").arg(dropped)
                : QStringLiteral("Брокер снова доступен"));
    }
    brokerDownSaid = down;
    brokerFailureSaid = failure;
}

void TBenchRecorder::OnStateChanged() {
    const TInstrumentSession::TState state = session->State();
    publication->SetOnline(state == TInstrumentSession::TState::Connected);
    const TInstrumentSession::TState was = std::exchange(shownState, state);
    switch (state) {
    case TInstrumentSession::TState::Connected:
        waitingSaid = false;
        Say(was == TInstrumentSession::TState::OutOfLine
                ? QStringLiteral("Связь восстановлена")
                : QStringLiteral("Связь с прибором на порту %1 есть").arg(PortText()));
        break;
    case TInstrumentSession::TState::OutOfLine:
        Say(QStringLiteral("Нет связи с %1, восстанавливаю")
                .arg(session->OutSince().toString(QStringLiteral("HH:mm:ss"))));
        break;
    case TInstrumentSession::TState::Connecting:
    case TInstrumentSession::TState::Disconnected:
        break;
    }
}

void TBenchRecorder::Record(const TParameterArray& reading, double currentRange, int voltageRange) {
    const TSample sample = stamp.Stamp(reading, currentRange, voltageRange, clock());
    publication->Publish(sample);
    if (!options.record || recordFailed) {
        return;
    }
    if (!recorder) {
        StartRecord();
        if (!recorder) {
            return;
        }
    }
    recorder->Append(format->Row(sample));
}

void TBenchRecorder::StartRecord() {
    auto newFormat = std::make_unique<TRecordFormat>(TFormatSettings::DecimalSeparator());
    try {
        recorder = TRecorder::Create(config->ProgramFolder() + QStringLiteral("/Записи"),
                                     clock().toLocalTime(), newFormat->Header());
    } catch (const std::exception& error) {
        recordFailed = true;
        Say(TException::MessageOf(error));
        return;
    }
    recorder->SetCountReported(false);
    format = std::move(newFormat);
    recordPath = recorder->Path();
    connect(
        recorder.get(), &TRecorder::Failed, this,
        [this](const QString& message) {
            recordFailed = true;
            StopRecord(message);
        },
        Qt::QueuedConnection);
    Say(QStringLiteral("Запись в %1")
            .arg(TOutsideText::Escaped(QDir::toNativeSeparators(recordPath))));
}

void TBenchRecorder::StopRecord(const QString& reason) {
    if (!recorder) {
        return;
    }
    const std::unique_ptr<TRecorder> closing = std::move(recorder);
    closing->disconnect(this);
    closing->Close();
    Say(reason.isEmpty()
            ? QStringLiteral("Запись закрыта: %1")
                  .arg(TOutsideText::Escaped(QDir::toNativeSeparators(closing->Path())))
            : reason);
}

void TBenchRecorder::Stop() {
    StopRecord(QString());
    session->Stop();
    try {
        session->Link().ClosePort();
    } catch (...) {
        // Dropped on purpose: a port that fails to close is closed as far as it goes, and the
        // process ends either way.
    }
    // "offline" on the broker before the process goes, not only by its will.
    publication->Close();
    Finish(Stopped);
}
