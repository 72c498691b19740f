#include "serve/ServeClient.h"

#include "platform/ComponentFactory.h"
#include "serve/ServeRules.h"

#include <QTcpSocket>
#include <utility>

namespace {

QString PeerText(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// An IPv4 client of a dual-stack listener comes as ::ffff:127.0.0.1, which is loopback too.
bool IsLoopbackAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).isLoopback() : address.isLoopback();
}

} // namespace

TServeClient::TServeClient(QTcpSocket* socket, const TComponentFactory& clock)
    : socket(socket), clock(clock), self(std::make_shared<TServeClient*>(this)) {
    peer = PeerText(socket->peerAddress(), socket->peerPort());
    loopback = IsLoopbackAddress(socket->peerAddress());
    lastActivityUs = clock.NowUs();
    socket->setReadBufferSize(readChunk);
    // An answer is one small segment; waiting to join it with the next only delays it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { Read(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { End(QString()); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this] { End(QString()); });
}

TServeClient::~TServeClient() {
    *self = nullptr;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void TServeClient::Close() {
    ended = true;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
}

void TServeClient::End(const QString& reason) {
    if (ended) {
        return;
    }
    ended = true;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    if (OnClosed) {
        auto closed = OnClosed;
        closed(reason);
    }
}

void TServeClient::Read() {
    const QByteArray bytes = socket->read(readChunk);
    if (bytes.isEmpty()) {
        return;
    }
    lastActivityUs = clock.NowUs();
    held.insert(held.end(), bytes.begin(), bytes.end());
    std::size_t from = 0;
    for (;;) {
        TMbapCodec::TAdu request;
        std::size_t used = 0;
        const TMbapCodec::TTaken taken =
            TMbapCodec::Take(held.data() + from, held.size() - from, request, used);
        if (taken == TMbapCodec::TTaken::Garbage) {
            End(QStringLiteral("прислал не Modbus TCP"));
            return;
        }
        if (taken == TMbapCodec::TTaken::Partial) {
            break;
        }
        from += used;
        Take(std::move(request));
        if (ended) {
            return;
        }
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(from));
    if (socket->bytesToWrite() > unreadLimit) {
        End(QStringLiteral("не читает ответы"));
    }
}

void TServeClient::Take(TMbapCodec::TAdu request) {
    if (waiting >= maxWaiting) {
        Answer(request, TServeRules::Exception(request.pdu, TServeRules::ServerBusy));
        return;
    }
    ++waiting;
    const std::weak_ptr<TServeClient*> client = self;
    const TMbapCodec::TAdu head{request.transaction, request.unit, {}};
    TReply reply = [client, head](const TBytes& pdu) {
        if (const auto held = client.lock(); held && *held != nullptr) {
            --(*held)->waiting;
            (*held)->Answer(head, pdu);
        }
    };
    if (OnRequest) {
        OnRequest(request, std::move(reply));
    }
}

void TServeClient::Answer(const TMbapCodec::TAdu& request, const TBytes& pdu) {
    if (ended) {
        return;
    }
    const TBytes frame = TMbapCodec::Frame({request.transaction, request.unit, pdu});
    socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    // Out now, not at the loop's next turn: one wake-up less for each answer.
    socket->flush();
}
