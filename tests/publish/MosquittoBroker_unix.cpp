/*
 * Runs the mosquitto broker and its command-line clients as child processes and gathers what they
 * print. Constructing the broker picks a port and writes its configuration; Start launches it and
 * watches the log text for the sign that it is up. That log is shared: the readyRead handler and
 * each method that ends or queries the process append to it. A subscriber takes its port from the
 * broker when constructed, so it belongs after a successful Start, which may still move the port.
 */
#include "tests/publish/MosquittoBroker.h"

#include "tests/support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

// The broker is a child of the test, in a folder of the test's.
struct TMosquittoBroker::TImpl {
    // Declared before the process so that it is destroyed after it: the folder is removed only
    // once the broker's QProcess is gone.
    QTemporaryDir folder;
    // Null until the first Start, so Pause and Kill need a Start before them; each start attempt
    // puts a new object here.
    std::unique_ptr<QProcess> process;
};

namespace {
void WriteConfiguration(const TMosquittoBroker::TOptions& options, int port,
                        const QString& folder) {
    QString text = QStringLiteral("listener %1 127.0.0.1\n").arg(port);
    // Run as root (a container), the broker would change to the user "mosquitto", who may not
    // read this folder; as anyone else the key changes nothing.
    const passwd* account = getpwuid(geteuid());
    if (account != nullptr) {
        text += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(account->pw_name));
    }
    // Start reads the broker's state out of this output, so the log has to go to stderr, which the
    // merged channels carry into `log`.
    text += QStringLiteral("log_dest stderr\nlog_type all\n");
    if (options.persistence) {
        text += QStringLiteral("persistence true\npersistence_location %1/\n").arg(folder);
    }
    if (options.user.isEmpty()) {
        text += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = folder + QStringLiteral("/passwords");
        // Blocks until the tool has ended, so the password file is written before a broker can be
        // started on it.
        QProcess::execute(QStringLiteral("mosquitto_passwd"),
                          {QStringLiteral("-c"), QStringLiteral("-b"), passwords, options.user,
                           options.password});
        text += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    if (!options.certFile.isEmpty()) {
        text += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                    .arg(options.caFile, options.certFile, options.keyFile);
    }
    QFile file(folder + QStringLiteral("/mosquitto.conf"));
    // WriteOnly truncates: a second call with another port replaces the old listener line and does
    // not add to it.
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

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

TMosquittoBroker::TMosquittoBroker(TOptions _options)
    : options(std::move(_options)), port(FreePort()), impl(std::make_unique<TImpl>()) {
    folderPath = impl->folder.path();
    WriteConfiguration(options, port, folderPath);
}

TMosquittoBroker::~TMosquittoBroker() {
    Stop();
}

bool TMosquittoBroker::Start() {
    // The port was free when the rig was made, but a test beside this one may have been given it
    // since: a first start that finds it taken moves to another. A restart keeps its port, since
    // its publisher comes back to that one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        impl->process = std::make_unique<QProcess>();
        QProcess* process = impl->process.get();
        process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(process, &QProcess::readyRead, process,
                         [this, process] { log += QString::fromUtf8(process->readAll()); });
        process->start(BrokerProgram(),
                       {QStringLiteral("-c"), Folder() + QStringLiteral("/mosquitto.conf")});
        // The log spans all starts. If it holds 400 characters from an earlier run, the search
        // begins at 400, so that run's " running" cannot pass for this one's.
        const qsizetype from = log.size();
        // An exit also ends the wait, so a refused start is noticed without sitting out the
        // timeout; the state check after it tells the two endings apart.
        const bool up = WaitFor([this, process, from] {
                            return log.indexOf(QStringLiteral(" running"), from) >= 0 ||
                                   process->state() == QProcess::NotRunning;
                        }) &&
                        process->state() == QProcess::Running;
        if (up) {
            started = true;
            return true;
        }
        // The reason for an exit may still sit in the pipe; it has to be in the log before the
        // test for a taken port below.
        process->waitForFinished(1000);
        log += QString::fromUtf8(process->readAll());
        if (started || !log.mid(from).contains(QStringLiteral("Address already in use"))) {
            return false;
        }
        port = FreePort();
        WriteConfiguration(options, port, folderPath);
    }
    return false;
}

// May be called repeatedly, before any Start or after Kill: with no running process it returns at
// once, which the destructor relies on.
void TMosquittoBroker::Stop() {
    QProcess* process = impl->process.get();
    if (process == nullptr || process->state() == QProcess::NotRunning) {
        return;
    }
    process->terminate();
    process->waitForFinished(10000);
    log += QString::fromUtf8(process->readAll());
}

void TMosquittoBroker::Pause() {
    ::kill(static_cast<pid_t>(impl->process->processId()), SIGSTOP);
}

void TMosquittoBroker::Kill() {
    impl->process->kill();
    impl->process->waitForFinished(10000);
    log += QString::fromUtf8(impl->process->readAll());
}

QString TMosquittoBroker::Log() {
    if (impl->process != nullptr) {
        log += QString::fromUtf8(impl->process->readAll());
    }
    return log;
}

// mosquitto_sub as a child of the test, its lines read as they come.
struct TMqttSubscriber::TImpl {
    QProcess process;
    // Bytes after the last newline, kept until the rest of their line arrives.
    QByteArray partial;
    // Random for each subscriber, so that one never takes another's probe for its own.
    QString probeTopic;
    bool probeSeen = false;
    // Takes the whole lines that came: the probe's, or a message into `messages`.
    void ReadLines(std::vector<TMessage>& messages);
};

TMqttSubscriber::TMqttSubscriber(TMosquittoBroker& _broker, const QStringList& topics,
                                 const QString& clientId)
    : broker(_broker), impl(std::make_unique<TImpl>()) {
    impl->probeTopic = QStringLiteral("probe/") + QUuid::createUuid().toString(QUuid::Id128);
    // Under TLS the client checks the certificate against the host it was told, so it connects by
    // name and not by address.
    QStringList arguments =
        broker.ClientArguments(broker.ClientArguments().contains(QStringLiteral("--cafile"))
                                   ? QStringLiteral("localhost")
                                   : QStringLiteral("127.0.0.1"));
    // ReadLines depends on this format: retain flag, topic and payload, parted by single spaces.
    arguments << QStringLiteral("-q") << QStringLiteral("1") << QStringLiteral("-F")
              << QStringLiteral("%r %t %p") << QStringLiteral("-t") << impl->probeTopic;
    for (const QString& topic : topics) {
        arguments << QStringLiteral("-t") << topic;
    }
    if (!clientId.isEmpty()) {
        arguments << QStringLiteral("-c") << QStringLiteral("-i") << clientId;
    }
    // The handler writes into `messages`, which is declared before `impl` and so outlives the
    // process that calls it.
    QObject::connect(&impl->process, &QProcess::readyReadStandardOutput, &impl->process,
                     [this] { impl->ReadLines(messages); });
    impl->process.start(QStringLiteral("mosquitto_sub"), arguments);
}

TMqttSubscriber::~TMqttSubscriber() {
    impl->process.terminate();
    impl->process.waitForFinished(5000);
}

bool TMqttSubscriber::WaitSubscribed() {
    // Reset so that a later call, say after a broker restart, waits for a new probe.
    impl->probeSeen = false;
    QStringList arguments =
        broker.ClientArguments(broker.ClientArguments().contains(QStringLiteral("--cafile"))
                                   ? QStringLiteral("localhost")
                                   : QStringLiteral("127.0.0.1"));
    arguments << QStringLiteral("-t") << impl->probeTopic << QStringLiteral("-m")
              << QStringLiteral("probe");
    // A probe published before the subscription exists is not delivered, so it is sent again, up
    // to 100 times with at most 200 ms of waiting after each.
    for (int attempt = 0; attempt < 100 && !impl->probeSeen; ++attempt) {
        QProcess::execute(QStringLiteral("mosquitto_pub"), arguments);
        WaitFor([this] { return impl->probeSeen; }, 200);
    }
    return impl->probeSeen;
}

void TMqttSubscriber::TImpl::ReadLines(std::vector<TMessage>& messages) {
    partial += process.readAllStandardOutput();
    qsizetype end;
    // For "1 a/b 21" the second space is at 5, so the topic is the 3 characters from 2, "a/b", and
    // the payload starts at 6, "21". Later spaces stay in the payload, but a newline ends the
    // message, so test payloads must hold none.
    while ((end = partial.indexOf('\n')) >= 0) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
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
    // Takes in output that is ready but not yet signalled. The reference returned is to the live
    // list, which grows as further messages arrive.
    impl->ReadLines(messages);
    return messages;
}
