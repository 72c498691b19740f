#include "tests/publish/MosquittoBroker.h"

#include <QTcpServer>

// What the rig is the same for on both systems; the broker's process and the subscriber's are
// each system's own (MosquittoBroker_unix.cpp, MosquittoBroker_win.cpp).

TMosquittoBroker::TMosquittoBroker() : TMosquittoBroker(TOptions()) {}

int TMosquittoBroker::FreePort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port. The server closes when it goes out of scope, which
    // releases the number for the broker to bind.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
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

std::vector<QByteArray> TMqttSubscriber::Payloads(const QString& topic) {
    std::vector<QByteArray> payloads;
    for (const TMessage& message : Messages()) {
        if (message.topic == topic) {
            payloads.push_back(message.payload);
        }
    }
    return payloads;
}
