#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// varnel-sim as a child process on a pseudo-terminal of its own, or serving TCP (on Windows
// only that), with its event log.
class TSimProcess {
public:
    // Starts the simulator and waits until its port exists; throws when it does not start.
    // `at` puts its link at that path (a simulator started again where the last one was);
    // empty, it gets a path of its own.
    explicit TSimProcess(const QStringList& arguments, const QString& at = QString());
    ~TSimProcess();
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // The port to give the panel, as the simulator names it: the stable link, or with --tcp or
    // --rtu-over-tcp the address it listens on.
    QString Port() const { return port; }
    // Stops it as an interrupt would; returns its exit status. On Windows it is ended, and 0
    // says that it has.
    int Stop();
    // Ends it at once, with no chance to clean up.
    void Kill();
    // Every request it accepted has had its answer, or is never going to get one: no late
    // burst is still on its way.
    bool Settled() const;
    // Switches its faults on or off (SIGUSR1, Linux only) and waits until it has; false when it
    // did not.
    bool SwitchFaults();

    // The log's events, without their times: "<request> <event>[ : <hex bytes>]".
    QStringList Events() const;
    int Count(const QString& event) const;
    // The request frames it accepted and the answers it finished sending, as wire bytes.
    QList<QByteArray> Requests() const { return Frames(QStringLiteral("request")); }
    QList<QByteArray> Answers() const { return Frames(QStringLiteral("answer")); }
    // Every frame it framed on the line, accepted or not. Frames written with no silence between
    // them arrive as one.
    QList<QByteArray> LineFrames() const;
    // With --log-gaps: the quiet time on the line before each frame it received, microseconds.
    QList<qint64> Gaps() const;

private:
    QList<QByteArray> Frames(const QString& event) const;

    QTemporaryDir dir;
    QString link;
    QString port;
    QString log;
    QProcess process;
};
