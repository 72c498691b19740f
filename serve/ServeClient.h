#pragma once

#include "platform/MbapCodec.h"

#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QTcpSocket;
class TComponentFactory;

// One client of the served line, on its own connection: its requests framed by the MBAP header,
// each answered under its own transaction id as its answer comes (the cached ones at once, the
// line's later). Bounded in what it may hold: a frame's worth of bytes not yet whole, a few
// requests waiting (beyond them exception 06, server busy), and its unread answers; a client
// that sends what no Modbus TCP peer sends, or stops reading, is closed, and only it.
class TServeClient {
public:
    using TBytes = TMbapCodec::TBytes;
    using TReply = std::function<void(const TBytes& pdu)>;

    // Requests waiting for an answer at once; a pipelining client beyond them is told busy.
    static constexpr int maxWaiting = 4;
    // Answers the client has not read, past which it is taken to have stopped reading.
    static constexpr qint64 unreadLimit = 64 * 1024;
    // What is read from the socket at a time: Qt keeps no more than this for the client.
    static constexpr qint64 readChunk = 4096;

    // Takes `socket` over; `clock` stamps its activity.
    TServeClient(QTcpSocket* socket, const TComponentFactory& clock);
    TServeClient(const TServeClient&) = delete;
    TServeClient& operator=(const TServeClient&) = delete;
    ~TServeClient();

    // Each whole request first: true with `answer` filled when its answer is due at once (most
    // are: reads of what the poll read), so that no reply is made for it.
    std::function<bool(const TMbapCodec::TAdu& request, TBytes& answer)> OnAnswerAtOnce;
    // Each whole request not answered so; `reply` takes its answer's PDU, once, at once or
    // later.
    std::function<void(const TMbapCodec::TAdu& request, TReply reply)> OnRequest;
    // The connection ended: by the client (`reason` empty) or closed for what it did.
    std::function<void(const QString& reason)> OnClosed;

    // Closes the connection without a word.
    void Close();
    bool IsLoopback() const { return loopback; }
    // The client as the user can find it: "127.0.0.1:40312", "[::1]:40312".
    const QString& Peer() const { return peer; }
    qint64 LastActivityUs() const { return lastActivityUs; }
    // Bytes of requests not yet whole, and requests waiting for their answers.
    std::size_t HeldBytes() const { return held.size(); }
    int WaitingCount() const { return waiting; }

private:
    void Read();
    void Take(const TMbapCodec::TAdu& request);
    void Answer(std::uint16_t transaction, std::uint8_t unit, const TBytes& pdu);
    void End(const QString& reason);

    QTcpSocket* socket;
    const TComponentFactory& clock;
    QString peer;
    bool loopback = false;
    TBytes held;
    // The request being taken, its answer and its frame: their room is kept, so that a request
    // answered at once costs no allocation.
    TMbapCodec::TAdu incoming;
    TBytes answer;
    TBytes frame;
    int waiting = 0;
    qint64 lastActivityUs = 0;
    bool ended = false;
    // What the replies of the line hold: gone with the client, so a late answer goes nowhere.
    std::shared_ptr<TServeClient*> self;
};
