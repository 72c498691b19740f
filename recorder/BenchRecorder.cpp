#include "recorder/BenchRecorder.h"

#include "platform/FormatSettings.h"
#include "platform/OutsideText.h"
#include "platform/PortAddress.h"
#include "platform/PortFailure.h"
#include "session/Reconnector.h"
#include "settings/Profile.h"

#include <QDir>
#include <QFile>
#include <exception>
#include <utility>

namespace {

// A failure in one line: the message, and the reason under it in the box after it.
QString OneLine(const TException& error) {
    // The detail is joined as a second sentence: "No port" with "Check the cable" gives "No port.
    // Check the cable", while a message already ending in a full stop gets just a space.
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
    serving = std::make_unique<TServing>(factory, *session, config->ProgramFolder(),
                                         QStringLiteral("varnel-recorder"));
    serving->OnLine = [this](const QString& line) { Say(line); };
    publication->OnStatusChanged = [this] { OnBrokerStatus(); };
    retryTimer = factory.CreateTimer();
    retryTimer->SetEnabled(false);
    retryTimer->SetInterval(waitForPortMs);
    retryTimer->OnTimer = [this] {
        retryTimer->SetEnabled(false);
        TryConnect();
    };
    recordRetryTimer = factory.CreateTimer();
    recordRetryTimer->SetEnabled(false);
    recordRetryTimer->OnTimer = [this] { TryResumeRecord(); };
}

TBenchRecorder::~TBenchRecorder() {
    retryTimer->OnTimer = nullptr;
    recordRetryTimer->OnTimer = nullptr;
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
    recordRetryTimer->SetEnabled(false);
    if (OnFinished) {
        OnFinished(code);
    }
}

QString TBenchRecorder::PortText() const {
    // An address is named as it was given: its slashes are no path's.
    const QString port = session->PortName();
    return TOutsideText::Shortened(TPortAddress::HasScheme(port) ? port
                                                                 : QDir::toNativeSeparators(port));
}

QString TBenchRecorder::FailureLine(const TException& error) const {
    // An address's failures name no menu and no device: they are told as they are.
    if (TPortAddress::HasScheme(session->PortName())) {
        return OneLine(error);
    }
    // The panel's advice names its menu «Порт»; the recorder has none, and a port is chosen on
    // its command line or in its settings file.
    const QString choose = QStringLiteral("укажите другой порт ") + WhereThePortIsNamed();
    const QString device = TOutsideText::Shortened(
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

QString TBenchRecorder::WhereThePortIsNamed() const {
    const QString settings = config->SettingsPath();
    if (settings.isEmpty()) {
        return QStringLiteral("параметром --port.");
    }
    return QStringLiteral("параметром --port или ключом Port в разделе [Main] файла %1.")
        .arg(TOutsideText::Escaped(QDir::toNativeSeparators(settings)));
}

// Said before anything else: the settings that are not there explain the port that is not.
void TBenchRecorder::SaySettingsProblem() {
    const QString problem = config->ProblemText();
    if (!problem.isEmpty()) {
        Say(problem);
    }
}

void TBenchRecorder::Start() {
    SaySettingsProblem();
    if (session->PortName().isEmpty()) {
        Say(QStringLiteral("Порт не задан: укажите его ") + WhereThePortIsNamed());
        Finish(NoPort);
        return;
    }
    if (IsAddressRefused()) {
        return;
    }
    const QString settings = config->SettingsPath();
    Say(QStringLiteral("Порт %1, настройки %2")
            .arg(PortText(), settings.isEmpty() ? QStringLiteral("по умолчанию")
                                                : TOutsideText::Escaped(settings)));
    if (!StartServing()) {
        return;
    }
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

bool TBenchRecorder::StartServing() {
    if (!serving->StartAsAsked(*config, options.serve)) {
        Say(serving->Problem());
        Finish(NoPort);
        return false;
    }
    if (serving->IsServing()) {
        Say(QStringLiteral("Доступ по Modbus TCP: %1").arg(serving->Url()));
    }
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
        // Wrapped as a TException so that OnFailure alone decides between waiting and ending.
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
        serving->Announce();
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
    if (!options.record) {
        return;
    }
    if (!recorder) {
        // While the record is down its tries start the next one; a reading does not.
        if (recordDown) {
            return;
        }
        StartRecord();
        if (!recorder) {
            return;
        }
    }
    recorder->Append(format->Row(sample));
}

void TBenchRecorder::StartRecord() {
    try {
        Attach(CreateRecord(), false);
    } catch (const std::exception& error) {
        RecordStopped(TException::MessageOf(error));
        return;
    }
    Say(QStringLiteral("Запись в %1")
            .arg(TOutsideText::Escaped(QDir::toNativeSeparators(recordPath))));
}

std::unique_ptr<TRecorder> TBenchRecorder::CreateRecord() {
    auto newFormat = std::make_unique<TRecordFormat>(TFormatSettings::DecimalSeparator());
    std::unique_ptr<TRecorder> created =
        TRecorder::Create(config->PathInFolder(QStringLiteral("/Записи")), clock().toLocalTime(),
                          newFormat->Header());
    format = std::move(newFormat);
    return created;
}

void TBenchRecorder::Attach(std::unique_ptr<TRecorder> created, bool probation) {
    recorder = std::move(created);
    onProbation = probation;
    // A record tried after a failure is only said to be back once a row of it is on the disk:
    // on a full disk the file may be made and its first row still refused.
    recorder->SetCountReported(probation);
    recordPath = recorder->Path();
    connect(
        recorder.get(), &TRecorder::Failed, this,
        [this](const QString& message) { OnRecordFailed(message); }, Qt::QueuedConnection);
    if (probation) {
        connect(
            recorder.get(), &TRecorder::RowsWrittenChanged, this,
            [this](qint64) { OnRecordProven(); }, Qt::QueuedConnection);
    }
}

// The unattended recorder does not give the record up as the panel does, where the user starts
// a new one: it says the failure once and tries again on the reconnect schedule, a new file each
// time, until a row of one reaches the disk.
void TBenchRecorder::RecordStopped(const QString& message) {
    if (!recordDown) {
        Say(message);
        recordDown = true;
        recordRetryTimer->SetInterval(TReconnector::firstRetryMs);
    } else {
        recordRetryTimer->SetInterval(TReconnector::retryMs);
    }
    recordRetryTimer->SetEnabled(false);
    if (!finished) {
        recordRetryTimer->SetEnabled(true);
    }
}

void TBenchRecorder::OnRecordFailed(const QString& message) {
    if (!recorder) {
        return;
    }
    if (onProbation) {
        DropProbationRecord();
        RecordStopped(message);
        return;
    }
    const std::unique_ptr<TRecorder> closing = std::move(recorder);
    closing->disconnect(this);
    closing->Close();
    RecordStopped(message);
}

void TBenchRecorder::OnRecordProven() {
    if (!recorder || !onProbation) {
        return;
    }
    onProbation = false;
    recordDown = false;
    recorder->SetCountReported(false);
    Say(QStringLiteral("Запись возобновлена в %1")
            .arg(TOutsideText::Escaped(QDir::toNativeSeparators(recordPath))));
}

void TBenchRecorder::TryResumeRecord() {
    recordRetryTimer->SetEnabled(false);
    if (finished || recorder || !recordDown) {
        return;
    }
    try {
        Attach(CreateRecord(), true);
    } catch (const std::exception&) {
        // Said when the record stopped; the next try comes on the same schedule.
        RecordStopped(QString());
    }
}

// A file of a try that failed before it held a row is no record: it goes, so that a disk full
// for a day does not fill its folder with empty files. One that holds a row stays.
void TBenchRecorder::DropProbationRecord() {
    const std::unique_ptr<TRecorder> closing = std::move(recorder);
    onProbation = false;
    closing->disconnect(this);
    closing->Close();
    if (closing->RowsOnDisk() == 0) {
        QFile::remove(closing->Path());
    }
}

void TBenchRecorder::StopRecord(const QString& reason) {
    recordRetryTimer->SetEnabled(false);
    if (!recorder) {
        return;
    }
    // A try still on probation is closed as any record is: what it holds, and the rows still on
    // their way, are the run's last.
    const std::unique_ptr<TRecorder> closing = std::move(recorder);
    onProbation = false;
    closing->disconnect(this);
    closing->Close();
    Say(reason.isEmpty()
            ? QStringLiteral("Запись закрыта: %1")
                  .arg(TOutsideText::Escaped(QDir::toNativeSeparators(closing->Path())))
            : reason);
}

void TBenchRecorder::Stop() {
    // No client waits on a line that is going.
    serving->Stop();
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
