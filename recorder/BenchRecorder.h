#pragma once

#include "platform/ComponentFactory.h"
#include "publish/Publication.h"
#include "record/RecordFormat.h"
#include "record/Recorder.h"
#include "record/SampleStamp.h"
#include "serve/Serving.h"
#include "session/InstrumentSession.h"
#include "settings/VarnelConfig.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The recorder without a screen: one session on the profile's port, always riding out drops,
// its accepted readings written to a record from the first one on and published to the broker
// that [MQTT] names, and one line for each change of state, for journald to keep.
class TBenchRecorder : public QObject {
    Q_OBJECT

public:
    struct TOptions {
        // Empty: the program's own folder, without a profile.
        QString profile;
        // Empty: the port stored in the profile's settings.
        QString port;
        bool record = true;
        TInstrumentSession::TVariant variant = TInstrumentSession::TVariant::From1A;
        // "[HOST:]PORT" to serve the line on; empty: [Serve] Listen of the settings, if any.
        QString serve;
    };

    // How the run ended, as the process exits: 0 when stopped, 1 when a failure no try can cure
    // ended it, 2 when it could not start for want of a port, or of the port to serve on.
    enum TExit { Stopped = 0, Failed = 1, NoPort = 2 };

    TBenchRecorder(TComponentFactory& factory, const TOptions& options);
    ~TBenchRecorder() override;

    // Connects, or says why it cannot and ends at once through OnFinished.
    void Start();
    // SIGTERM or SIGINT: the last row on the disk, the port closed, then OnFinished(Stopped).
    void Stop();

    // One line of what happened, without its end of line.
    std::function<void(const QString& line)> OnLine;
    // The run is over; the owner leaves its event loop with this code.
    std::function<void(TExit code)> OnFinished;
    // The time now; tests put a virtual clock in its place.
    std::function<QDateTime()> clock;

    TInstrumentSession& Session() { return *session; }
    TServing& Serving() { return *serving; }
    const QString& RecordPath() const { return recordPath; }
    TRecorder* Recorder() const { return recorder.get(); }

    // Between two tries to open a port that is not there yet.
    static constexpr int waitForPortMs = 2000;

private:
    void Say(const QString& line);
    void SaySettingsProblem();
    void Finish(TExit code);
    // A stored port that is an address and cannot be one: said, and the recorder ends.
    bool IsAddressRefused();
    void TryConnect();
    // Serves the line where the options or the settings ask; false once it said why it cannot.
    bool StartServing();
    void OnStateChanged();
    void OnBrokerStatus();
    void OnFailure(const TException& error);
    void Record(const TParameterArray& reading, double currentRange, int voltageRange);
    void StartRecord();
    void StopRecord(const QString& reason);
    // The record's recovery from a full or vanished disk.
    std::unique_ptr<TRecorder> CreateRecord();
    void Attach(std::unique_ptr<TRecorder> created, bool probation);
    void RecordStopped(const QString& message);
    void OnRecordFailed(const QString& message);
    void OnRecordProven();
    void TryResumeRecord();
    void DropProbationRecord();
    QString PortText() const;
    // A failure as the recorder's one line, with the recorder's own advice where the panel's
    // would name its menu.
    QString FailureLine(const TException& error) const;
    // Where the user names the port: "параметром --port или ключом Port в разделе [Main] файла
    // …", or the option alone when there is no settings file (no Documents folder).
    QString WhereThePortIsNamed() const;

    TComponentFactory& factory;
    TOptions options;
    std::unique_ptr<TVarnelConfig> config;
    std::unique_ptr<TInstrumentSession> session;
    std::unique_ptr<TPublication> publication;
    // After the session it serves, so that it goes first.
    std::unique_ptr<TServing> serving;
    // The broker was said to be unavailable, and not yet to be back.
    bool brokerDownSaid = false;
    // The broker's failure as last said, so that a broker that comes and goes is not told anew
    // at each turn, only when what is wrong changes.
    QString brokerFailureSaid;
    std::unique_ptr<TTimer> retryTimer;
    TInstrumentSession::TState shownState = TInstrumentSession::TState::Disconnected;
    // The port was absent or silent at the last try and that was said: the next such try is
    // quiet.
    bool waitingSaid = false;
    bool finished = false;
    std::unique_ptr<TRecordFormat> format;
    std::unique_ptr<TRecorder> recorder;
    // The record failed and that was said; tries run on recordRetryTimer until one holds a row.
    bool recordDown = false;
    // The record is a try after a failure that has not yet put a row on the disk.
    bool onProbation = false;
    std::unique_ptr<TTimer> recordRetryTimer;
    QString recordPath;
    TSampleStamp stamp;
};
