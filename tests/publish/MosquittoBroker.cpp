/*
 * Runs the Mosquitto broker and its command-line clients as child processes, so that tests talk to
 * a real broker. The broker object picks its port and writes its configuration once, on
 * construction; each Start then launches a new process on that same folder and port. Output of the
 * children is collected on QProcess signals and by explicit reads, into a log for the broker and a
 * message list for the subscriber. A subscriber takes its connection arguments from the broker and
 * proves its subscription with probes on a topic of its own, which it keeps out of the results.
 */
#include "tests/publish/MosquittoBroker.h"

#include "tests/support/WaitFor.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUuid>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

// The port has to be chosen before the body runs, because WriteConfiguration puts it into the
// listener line; the folder it writes to is a member and exists by then too.
TMosquittoBroker::TMosquittoBroker(TOptions _options)
    : options(std::move(_options)), port(FreePort()) {
    WriteConfiguration();
}

TMosquittoBroker::TMosquittoBroker() : TMosquittoBroker(TOptions()) {}

TMosquittoBroker::~TMosquittoBroker() {
    Stop();
}

int TMosquittoBroker::FreePort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port. The server closes when it goes out of scope, which
    // releases the number for the broker to bind.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void TMosquittoBroker::WriteConfiguration() {
    QString text = QStringLiteral("listener %1 127.0.0.1\n").arg(port);
    // Run as root (a container), the broker would change to the user "mosquitto", who may not
    // read this folder; as anyone else the key changes nothing.
    const passwd* account = getpwuid(geteuid());
    if (account != nullptr) {
        text += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(account->pw_name));
    }
    text += QStringLiteral("log_dest stderr\nlog_type all\n");
    if (options.persistence) {
        text += QStringLiteral("persistence true\npersistence_location %1/\n").arg(Folder());
    }
    if (options.user.isEmpty()) {
        text += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = Folder() + QStringLiteral("/passwords");
        // execute blocks until the tool has ended, so the broker is not started while the password
        // file is still being written. -c creates the file and -b takes the password from the
        // command line.
        QProcess::execute(QStringLiteral("mosquitto_passwd"),
                          {QStringLiteral("-c"), QStringLiteral("-b"), passwords, options.user,
                           options.password});
        text += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    if (!options.certFile.isEmpty()) {
        text += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                    .arg(options.caFile, options.certFile, options.keyFile);
    }
    QFile file(Folder() + QStringLiteral("/mosquitto.conf"));
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

namespace {
// Debian installs the broker in /usr/sbin, which a plain user's PATH leaves out.
QString BrokerProgram() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!onPath.isEmpty()) {
        return onPath;
    }
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}
} // namespace

bool TMosquittoBroker::Start() {
    // Replacing the pointer destroys the QProcess of an earlier run, while log keeps that run's
    // text.
    process = std::make_unique<QProcess>();
    // The configuration sends the log to stderr; merging the channels lets readAll return it.
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process.get(), &QProcess::readyRead, process.get(),
                     [this] { log += QString::fromUtf8(process->readAll()); });
    process->start(BrokerProgram(),
                   {QStringLiteral("-c"), Folder() + QStringLiteral("/mosquitto.conf")});
    // After a restart, log still holds " running" from the earlier run, so the search begins at
    // the present end: with 900 characters kept, a match at 850 does not count. The wait also ends
    // when the process exits, and the last check of the state turns that into false.
    const qsizetype from = log.size();
    return WaitFor([this, from] {
               return log.indexOf(QStringLiteral(" running"), from) >= 0 ||
                      process->state() == QProcess::NotRunning;
           }) &&
           process->state() == QProcess::Running;
}

void TMosquittoBroker::Stop() {
    // The destructor calls Stop unconditionally, so a broker that never started or has already
    // ended must pass through here unharmed.
    if (process == nullptr || process->state() == QProcess::NotRunning) {
        return;
    }
    process->terminate();
    process->waitForFinished(10000);
    // Read after the wait, so that the lines written during shutdown get into the log as well.
    log += QString::fromUtf8(process->readAll());
}

// Start must come first, here and in Kill, as both use process without checking for null. Kill can
// still end a paused broker, since SIGKILL also works on a stopped process.
void TMosquittoBroker::Pause() {
    ::kill(static_cast<pid_t>(process->processId()), SIGSTOP);
}

void TMosquittoBroker::Kill() {
    process->kill();
    process->waitForFinished(10000);
    log += QString::fromUtf8(process->readAll());
}

QString TMosquittoBroker::Log() {
    // Picks up output for which readyRead has not been handled yet.
    if (process != nullptr) {
        log += QString::fromUtf8(process->readAll());
    }
    return log;
}

QStringList TMosquittoBroker::ClientArguments(const QString& host) const {
    QStringList arguments{QStringLiteral("-h"), host, QStringLiteral("-p"), QString::number(port)};
    if (!options.user.isEmpty()) {
        arguments << QStringLiteral("-u") << options.user << QStringLiteral("-P")
                  << options.password;
    }
    // A set certFile is what turns TLS on, as in WriteConfiguration. The client gets only the CA
    // file, which it needs to verify the broker's certificate.
    if (!options.certFile.isEmpty()) {
        arguments << QStringLiteral("--cafile") << options.caFile;
    }
    return arguments;
}

TMqttSubscriber::TMqttSubscriber(TMosquittoBroker& _broker, const QStringList& topics,
                                 const QString& clientId)
    : broker(_broker),
      probeTopic(QStringLiteral("probe/") + QUuid::createUuid().toString(QUuid::Id128)) {
    // The inner call only finds out whether TLS is on. With TLS the client compares the host with
    // the names in the broker's certificate, so it connects by name instead of by address.
    QStringList arguments =
        broker.ClientArguments(broker.ClientArguments().contains(QStringLiteral("--cafile"))
                                   ? QStringLiteral("localhost")
                                   : QStringLiteral("127.0.0.1"));
    arguments << QStringLiteral("-q") << QStringLiteral("1") << QStringLiteral("-F")
              << QStringLiteral("%r %t %p") << QStringLiteral("-t") << probeTopic;
    for (const QString& topic : topics) {
        arguments << QStringLiteral("-t") << topic;
    }
    if (!clientId.isEmpty()) {
        arguments << QStringLiteral("-c") << QStringLiteral("-i") << clientId;
    }
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [this] { ReadLines(); });
    process.start(QStringLiteral("mosquitto_sub"), arguments);
}

TMqttSubscriber::~TMqttSubscriber() {
    process.terminate();
    process.waitForFinished(5000);
}

bool TMqttSubscriber::WaitSubscribed() {
    probeSeen = false;
    QStringList arguments =
        broker.ClientArguments(broker.ClientArguments().contains(QStringLiteral("--cafile"))
                                   ? QStringLiteral("localhost")
                                   : QStringLiteral("127.0.0.1"));
    arguments << QStringLiteral("-t") << probeTopic << QStringLiteral("-m")
              << QStringLiteral("probe");
    // The probe is not retained, so one published before the subscription exists does not come
    // back. It is therefore sent again, up to 100 times, until ReadLines sets probeSeen.
    for (int attempt = 0; attempt < 100 && !probeSeen; ++attempt) {
        QProcess::execute(QStringLiteral("mosquitto_pub"), arguments);
        WaitFor([this] { return probeSeen; }, 200);
    }
    return probeSeen;
}

void TMqttSubscriber::ReadLines() {
    // A read may end in the middle of a line; the rest waits in partial until its newline arrives.
    partial += process.readAllStandardOutput();
    qsizetype end;
    while ((end = partial.indexOf('\n')) >= 0) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
        // In "1 a/b 42" the flag is at index 0 and the topic starts at 2; the next space is at 5,
        // so the topic is the 3 characters "a/b" and the payload starts at 6. Later spaces stay in
        // the payload.
        const qsizetype topicEnd = line.indexOf(' ', 2);
        TMessage message{line.startsWith('1'), QString::fromUtf8(line.mid(2, topicEnd - 2)),
                         topicEnd < 0 ? QByteArray() : line.mid(topicEnd + 1)};
        if (message.topic == probeTopic) {
            probeSeen = true;
        } else {
            messages.push_back(std::move(message));
        }
    }
}

const std::vector<TMqttSubscriber::TMessage>& TMqttSubscriber::Messages() {
    // Reads what is already buffered first, so a caller that polls sees the newest messages. The
    // result refers to the live list, and a later read may move its elements.
    ReadLines();
    return messages;
}

std::vector<QByteArray> TMqttSubscriber::Payloads(const QString& topic) {
    std::vector<QByteArray> payloads;
    for (const TMessage& message : Messages()) {
        if (message.topic == topic) {
            payloads.push_back(message.payload);
        }
    }
    return payloads;
}
