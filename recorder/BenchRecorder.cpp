#include "recorder/BenchRecorder.h"

#include "platform/FormatSettings.h"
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
    if (OnLine) {
        OnLine(line);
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
    return QDir::toNativeSeparators(session->PortName());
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
        Say(QStringLiteral("Порт не задан: укажите его параметром --port или ключом Port в разделе "
                           "[Main] файла %1.")
                .arg(QDir::toNativeSeparators(config->SettingsPath())));
        Finish(NoPort);
        return;
    }
    Say(QStringLiteral("Порт %1, настройки %2").arg(PortText(), config->SettingsPath()));
    publication->Restart();
    TryConnect();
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
        Say(OneLine(error));
        StopRecord(QString());
        publication->Close();
        Finish(Failed);
        return;
    }
    // An adapter not plugged in yet, an instrument still off: waited for as a drop is.
    if (!waitingSaid) {
        Say(QStringLiteral("%1; жду прибор на порту %2").arg(OneLine(error), PortText()));
        waitingSaid = true;
    }
    retryTimer->SetEnabled(false);
    retryTimer->SetEnabled(true);
}

void TBenchRecorder::OnBrokerStatus() {
    const bool down = publication->IsBrokerUnavailable();
    if (down && !brokerDownSaid) {
        Say(QStringLiteral("Брокер недоступен: %1").arg(publication->FailureText()));
    } else if (!down && brokerDownSaid) {
        const qint64 dropped = publication->DroppedCount();
        Say(dropped > 0
                ? QStringLiteral("Брокер снова доступен; не отправлено показаний: %1").arg(dropped)
                : QStringLiteral("Брокер снова доступен"));
    }
    brokerDownSaid = down;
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
    Say(QStringLiteral("Запись в %1").arg(QDir::toNativeSeparators(recordPath)));
}

void TBenchRecorder::StopRecord(const QString& reason) {
    if (!recorder) {
        return;
    }
    const std::unique_ptr<TRecorder> closing = std::move(recorder);
    closing->disconnect(this);
    closing->Close();
    Say(reason.isEmpty()
            ? QStringLiteral("Запись закрыта: %1").arg(QDir::toNativeSeparators(closing->Path()))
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
