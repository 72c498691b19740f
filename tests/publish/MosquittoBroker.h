#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Debian's Mosquitto broker, started by a test on a free port of 127.0.0.1 with a configuration
// of its own in a folder of its own. The port stays the broker's across Stop and Start, so a
// publisher can come back to it. On Linux the broker is the test's child
// (MosquittoBroker_unix.cpp); under wine a Windows program can neither start nor signal a Linux
// one, so the script that runs the test keeps the brokers and the subscribers, and the test asks
// it for each (MosquittoBroker_win.cpp, tests/publish/win_broker_test.py).
class TMosquittoBroker {
public:
    struct TOptions {
        // The broker keeps its retained messages and its clients' sessions across a restart.
        bool persistence = false;
        // A broker that takes only this user and password.
        QString user;
        QString password;
        // TLS on the listener with these PEM files.
        QString caFile;
        QString certFile;
        QString keyFile;
    };

    TMosquittoBroker();
    explicit TMosquittoBroker(TOptions options);
    TMosquittoBroker(const TMosquittoBroker&) = delete;
    TMosquittoBroker& operator=(const TMosquittoBroker&) = delete;
    ~TMosquittoBroker();

    // Starts it and waits until it listens; false when it would not.
    bool Start();
    // SIGTERM, as a service manager stops it: with persistence on, it saves before it exits.
    void Stop();
    // SIGSTOP: the broker holds its connections but reads and answers nothing.
    void Pause();
    // SIGKILL: it ends at once, whatever it had not yet read lost with it.
    void Kill();

    int Port() const { return port; }
    QString Folder() const { return folderPath; }
    // What the broker wrote to its log so far.
    QString Log();
    // The options mosquitto_pub and mosquitto_sub need to reach this broker as its user.
    QStringList ClientArguments(const QString& host = QStringLiteral("127.0.0.1")) const;

    // A port nothing listens on at the moment of asking.
    static int FreePort();

private:
    // The system's half: the child process, or the script's number for the broker.
    struct TImpl;

    TOptions options;
    int port = 0;
    // It has listened once: its port is its publisher's from then on.
    bool started = false;
    QString folderPath;
    QString log;
    std::unique_ptr<TImpl> impl;
};

// mosquitto_sub as the independent subscriber: one line per message, "<retain> <topic> <payload>".
// With a client id it keeps a session of its own on the broker (QoS 1, clean session off), so
// that messages published while it was away from a restarted broker still reach it.
class TMqttSubscriber {
public:
    struct TMessage {
        bool retained = false;
        QString topic;
        QByteArray payload;
    };

    TMqttSubscriber(TMosquittoBroker& broker, const QStringList& topics,
                    const QString& clientId = QString());
    TMqttSubscriber(const TMqttSubscriber&) = delete;
    TMqttSubscriber& operator=(const TMqttSubscriber&) = delete;
    ~TMqttSubscriber();

    // Waits until the subscription is in place: a probe published with mosquitto_pub comes back.
    bool WaitSubscribed();
    // Everything received so far (probes left out).
    const std::vector<TMessage>& Messages();
    // The payloads received on `topic`, in order.
    std::vector<QByteArray> Payloads(const QString& topic);

private:
    struct TImpl;

    TMosquittoBroker& broker;
    std::vector<TMessage> messages;
    std::unique_ptr<TImpl> impl;
};
