/*
 * Runs the simulator as a child process and learns about it in two ways: standard output names the
 * port once at the start, and the log file tells the rest. The constructor returns only when the
 * port line is complete. The queries read the whole log afresh through Events, so two calls in a
 * row may differ while the child runs.
 */
#include "tests/tools/SimProcess.h"

#include "tests/support/BuiltProgram.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

// The link and log paths are made from dir, so dir has to stay declared before them. If a wait
// below throws, this class's destructor does not run, and QProcess's own destructor ends the
// child.
TSimProcess::TSimProcess(const QStringList& arguments, const QString& at)
    // Qt locks a serial port by its file name alone, so every simulator gets a name of its own.
    : link(at.isEmpty() ? dir.filePath(QStringLiteral("tty") + QFileInfo(dir.path()).fileName())
                        : at),
      log(dir.filePath(QStringLiteral("sim.log"))) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartBuilt(process, QStringLiteral(VARNEL_SIM_PATH),
               QStringList{QStringLiteral("--link"), link, QStringLiteral("--log"), log} +
                   arguments);
    // The port line comes once the link is in place.
    QByteArray out;
    while (!out.contains("\nPort=")) {
        if (!process.waitForReadyRead(30000))
            throw std::runtime_error("varnel-sim did not start");
        out += process.readAllStandardOutput();
    }
    // A read can stop in the middle of the line; without this wait the port could be cut short.
    while (out.indexOf('\n', out.indexOf("\nPort=") + 1) < 0) {
        if (!process.waitForReadyRead(30000))
            throw std::runtime_error("varnel-sim did not name its port");
        out += process.readAllStandardOutput();
    }
    // 6 is the length of "\nPort=", so from points at the first character of the value.
    const qsizetype from = out.indexOf("\nPort=") + 6;
    // A Windows build's simulator ends its lines with "\r\n".
    port = QString::fromUtf8(out.mid(from, out.indexOf('\n', from) - from)).trimmed();
}

TSimProcess::~TSimProcess() {
    if (process.state() != QProcess::NotRunning)
        Kill();
}

void TSimProcess::Kill() {
    process.kill();
    process.waitForFinished(30000);
}

// Compares totals, not pairs. The requests are counted last, so one logged during the counting can
// only turn the result to false.
bool TSimProcess::Settled() const {
    int ended = 0;
    for (const char* event :
         {"answer", "fault no-answer", "lost", "disconnect", "ignored malformed"})
        ended += Count(QString::fromLatin1(event));
    return ended >= Count(QStringLiteral("request"));
}

// A log that cannot be opened gives no events, and so every count is 0.
QStringList TSimProcess::Events() const {
    QFile file(log);
    QStringList events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        events.append(line.section(QLatin1Char(' '), 1));
    }
    return events;
}

// The name must match whole: "7 fault no-answer : 0a" counts for "fault no-answer" and not for
// "fault".
int TSimProcess::Count(const QString& event) const {
    int n = 0;
    for (const QString& e : Events())
        if (e.section(QLatin1Char(' '), 1).section(QStringLiteral(" : "), 0, 0) == event)
            ++n;
    return n;
}

QList<QByteArray> TSimProcess::LineFrames() const {
    QList<QByteArray> frames;
    for (const QString& e : Events()) {
        const QString event = e.section(QLatin1Char(' '), 1).section(QStringLiteral(" : "), 0, 0);
        if (event == QLatin1String("request") || event == QLatin1String("ignored"))
            frames.append(QByteArray::fromHex(
                e.section(QStringLiteral(" : "), 1).remove(QLatin1Char(' ')).toLatin1()));
    }
    return frames;
}

QList<qint64> TSimProcess::Gaps() const {
    QList<qint64> gaps;
    for (const QString& e : Events()) {
        const QString event = e.section(QLatin1Char(' '), 1);
        if (event.section(QStringLiteral(" : "), 0, 0) == QLatin1String("gap"))
            gaps.append(event.section(QStringLiteral(" : "), 1).toLongLong());
    }
    return gaps;
}

QList<QByteArray> TSimProcess::Frames(const QString& event) const {
    QList<QByteArray> frames;
    const QString marker = QLatin1Char(' ') + event + QStringLiteral(" : ");
    for (const QString& e : Events()) {
        const qsizetype at = e.indexOf(marker);
        // The request number stands before the marker, so "7 answer : 0a" is found at 1.
        if (at > 0)
            frames.append(
                QByteArray::fromHex(e.mid(at + marker.size()).remove(QLatin1Char(' ')).toLatin1()));
    }
    return frames;
}
