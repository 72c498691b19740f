/*
 * Reads one TCP connection, cuts the stream into Modbus TCP requests and writes the answers back.
 * Read feeds whole requests to Take, which answers busy, gets an answer at once, or hands out a
 * reply that may be called later; all three ways end in Answer. Close and End both stop the
 * traffic, but End also tells the owner through OnClosed. Once `ended` is set, Answer writes
 * nothing more.
 */
#include "serve/ServeClient.h"

#include "platform/ComponentFactory.h"
#include "serve/ServeRules.h"

#include <QTcpSocket>
#include <algorithm>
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
    // A failed connection can raise both signals; `ended` lets the first through and drops the
    // second.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { End(QString()); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this] { End(QString()); });
}

TServeClient::~TServeClient() {
    *self = nullptr;
    // abort can emit signals, so the lambdas holding this client are cut off first. The socket is
    // left to deleteLater, as it may still be delivering a signal.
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
        // A copy is called, so the function stays alive even if the owner clears or replaces
        // OnClosed meanwhile.
        auto closed = OnClosed;
        closed(reason);
    }
}

void TServeClient::Read() {
    // Straight behind what is held of a request not yet whole: no buffer between.
    const qint64 ready = std::min(socket->bytesAvailable(), readChunk);
    if (ready <= 0) {
        return;
    }
    const std::size_t kept = held.size();
    held.resize(kept + static_cast<std::size_t>(ready));
    const qint64 got = socket->read(reinterpret_cast<char*>(held.data() + kept), ready);
    held.resize(kept + static_cast<std::size_t>(std::max<qint64>(got, 0)));
    if (got <= 0) {
        return;
    }
    lastActivityUs = clock.NowUs();
    // One read may bring several requests or part of one. With 12-byte requests and 30 bytes held,
    // two are taken, `from` reaches 24, and the last 6 bytes stay for the next read.
    std::size_t from = 0;
    for (;;) {
        std::size_t used = 0;
        const TMbapCodec::TTaken taken =
            TMbapCodec::Take(held.data() + from, held.size() - from, incoming, used);
        if (taken == TMbapCodec::TTaken::Garbage) {
            End(QStringLiteral("прислал не Modbus TCP"));
            return;
        }
        if (taken == TMbapCodec::TTaken::Partial) {
            break;
        }
        from += used;
        Take(incoming);
        // Writing an answer can fail and end the client inside Take; the rest of what it sent is
        // then dropped.
        if (ended) {
            return;
        }
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(from));
    if (socket->bytesToWrite() > unreadLimit) {
        End(QStringLiteral("не читает ответы"));
    }
}

void TServeClient::Take(const TMbapCodec::TAdu& request) {
    // Comes before the at-once path: with 4 requests waiting, even one that could be answered at
    // once is told busy.
    if (waiting >= maxWaiting) {
        TServeRules::Exception(request.pdu, TServeRules::ServerBusy, answer);
        Answer(request.transaction, request.unit, answer);
        return;
    }
    if (OnAnswerAtOnce && OnAnswerAtOnce(request, answer)) {
        Answer(request.transaction, request.unit, answer);
        return;
    }
    // Counted before the request goes out, because the reply may run inside OnRequest.
    ++waiting;
    const std::weak_ptr<TServeClient*> client = self;
    // The ids are copied, as `incoming` may hold another request by the time a late reply runs.
    TReply reply = [client, transaction = request.transaction,
                    unit = request.unit](const TBytes& pdu) {
        if (const auto held = client.lock(); held && *held != nullptr) {
            --(*held)->waiting;
            (*held)->Answer(transaction, unit, pdu);
        }
    };
    if (OnRequest) {
        OnRequest(request, std::move(reply));
    }
}

void TServeClient::Answer(std::uint16_t transaction, std::uint8_t unit, const TBytes& pdu) {
    if (ended) {
        return;
    }
    TMbapCodec::Frame(transaction, unit, pdu, frame);
    socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    // Out now, not at the loop's next turn: one wake-up less for each answer.
    socket->flush();
}
