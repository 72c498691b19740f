#include "tests/publish/MosquittoBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <stdexcept>

// Under wine the brokers and the subscribers are the script's (tests/publish/win_broker_test.py),
// on the Linux side: each request a connection to it, a line of JSON each way.

namespace {

QJsonObject Ask(const QJsonObject& request) {
    const QString service = qEnvironmentVariable("VARNEL_TEST_BROKER_SERVICE");
    const qsizetype colon = service.lastIndexOf(QChar(':'));
    if (colon < 0) {
        throw std::runtime_error("VARNEL_TEST_BROKER_SERVICE is not set: run the test through "
                                 "tests/publish/win_broker_test.py");
    }
    QTcpSocket socket;
    socket.connectToHost(service.left(colon), service.mid(colon + 1).toUShort());
    if (!socket.waitForConnected(10000)) {
        throw std::runtime_error("the broker script does not answer");
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    // A subscriber's wait may take the script up to twenty seconds.
    while (!reply.contains('\n') && socket.waitForReadyRead(60000)) {
        reply += socket.readAll();
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply).object();
    if (answer.contains(QStringLiteral("error"))) {
        throw std::runtime_error(answer.value(QStringLiteral("error")).toString().toStdString());
    }
    return answer;
}

QJsonObject Request(const char* op, int id) {
    return {{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("id"), id}};
}

} // namespace

struct TMosquittoBroker::TImpl {
    int id = -1;
};

TMosquittoBroker::TMosquittoBroker(TOptions _options)
    : options(std::move(_options)), impl(std::make_unique<TImpl>()) {
    const QJsonObject asked{
        {QStringLiteral("persistence"), options.persistence},
        {QStringLiteral("user"), options.user},
        {QStringLiteral("password"), options.password},
        {QStringLiteral("caFile"), options.caFile},
        {QStringLiteral("certFile"), options.certFile},
        {QStringLiteral("keyFile"), options.keyFile},
    };
    const QJsonObject answer =
        Ask({{QStringLiteral("op"), QStringLiteral("broker")}, {QStringLiteral("options"), asked}});
    impl->id = answer.value(QStringLiteral("id")).toInt();
    port = answer.value(QStringLiteral("port")).toInt();
    folderPath = answer.value(QStringLiteral("folder")).toString();
}

TMosquittoBroker::~TMosquittoBroker() {
    try {
        Ask(Request("close", impl->id));
    } catch (const std::exception&) {
        // Dropped on purpose: the script takes every broker away when the test ends.
    }
}

bool TMosquittoBroker::Start() {
    return Ask(Request("start", impl->id)).value(QStringLiteral("ok")).toBool();
}

void TMosquittoBroker::Stop() {
    Ask(Request("stop", impl->id));
}

void TMosquittoBroker::Pause() {
    Ask(Request("pause", impl->id));
}

void TMosquittoBroker::Kill() {
    Ask(Request("kill", impl->id));
}

QString TMosquittoBroker::Log() {
    log = Ask(Request("log", impl->id)).value(QStringLiteral("log")).toString();
    return log;
}

struct TMqttSubscriber::TImpl {
    int id = -1;
};

TMqttSubscriber::TMqttSubscriber(TMosquittoBroker& _broker, const QStringList& topics,
                                 const QString& clientId)
    : broker(_broker), impl(std::make_unique<TImpl>()) {
    // The broker's port names it to the script as well as its number would.
    impl->id = Ask({{QStringLiteral("op"), QStringLiteral("subscribe")},
                    {QStringLiteral("port"), broker.Port()},
                    {QStringLiteral("topics"), QJsonArray::fromStringList(topics)},
                    {QStringLiteral("client"), clientId}})
                   .value(QStringLiteral("id"))
                   .toInt();
}

TMqttSubscriber::~TMqttSubscriber() {
    try {
        Ask(Request("unsubscribe", impl->id));
    } catch (const std::exception&) {
        // Dropped on purpose: the script takes every subscriber away when the test ends.
    }
}

bool TMqttSubscriber::WaitSubscribed() {
    return Ask(Request("wait_subscribed", impl->id)).value(QStringLiteral("ok")).toBool();
}

const std::vector<TMqttSubscriber::TMessage>& TMqttSubscriber::Messages() {
    const QJsonArray all =
        Ask(Request("messages", impl->id)).value(QStringLiteral("messages")).toArray();
    // The script keeps them all; those already here are not taken again.
    for (auto i = static_cast<qsizetype>(messages.size()); i < all.size(); ++i) {
        const QJsonArray message = all[i].toArray();
        messages.push_back({message[0].toBool(), message[1].toString(),
                            QByteArray::fromHex(message[2].toString().toLatin1())});
    }
    return messages;
}
