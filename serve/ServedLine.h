#pragma once

#include "link/CallBackObject.h"
#include "link/Frame.h"
#include "platform/ComponentFactory.h"
#include "platform/MbapCodec.h"
#include "platform/Timer.h"
#include "serve/ServeRules.h"

#include <QObject>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <memory>

class TInstrumentSession;

// The instrument's line as its clients see it through the program that holds it. A read of
// registers the poll reads is answered from the poll's latest answer while that is younger than
// one poll period, so that any number of clients costs the line nothing; a read that comes as
// the answer ages waits for the next one, at most a period. Every other request goes to the
// instrument in the link's own queue, one at a time, in the order received, and comes back with
// the instrument's own answer or exception; reads only in the first part of the poll's second,
// so that even a request the instrument leaves unanswered is over before the next poll is due.
// While the line is out every request is answered with exception 0x0B at once: never a value
// older than the poll period, and nothing sent to a line that is not there.
class TServedLine {
public:
    using TBytes = TMbapCodec::TBytes;
    // Gets the PDU of the answer, exactly once.
    using TReply = std::function<void(const TBytes& pdu)>;

    // After the poll's answer, the time in which a read may still be handed to the link: with
    // the link's 500 ms for an answer it is over before the poll's next write, a second after
    // the last less the poll's own exchange.
    static constexpr int forwardWindowMs = 400;
    // A write is what a user at the bench waits for, and the instrument echoes it at once: it
    // may go until this long after the poll's answer, clear of the next poll all the same.
    static constexpr int writeWindowMs = 800;
    // A request waiting in the line for its turn longer than this has long been given up by its
    // client: answered 0x0B, never sent.
    static constexpr int queueBoundMs = 2000;
    // Beyond any answer the link could still hand back for a request it was given.
    static constexpr int inFlightBoundMs = 3000;

    TServedLine(TComponentFactory& factory, TInstrumentSession& session,
                TServeRules::TWrites writes);
    TServedLine(const TServedLine&) = delete;
    TServedLine& operator=(const TServedLine&) = delete;
    ~TServedLine();

    // The session's poll was answered and its reading accepted.
    void TakePollAnswer(const TFrame& answer);
    // The answer to a client's request when it is due at once, into `answer` (whose room is
    // kept for the next): a read of what the poll read while its answer is young, or a refusal.
    // False when the request has to wait for the poll's next answer or for the line: Handle then
    // takes it. `loopbackClient`: it came from this machine.
    bool AnswerAtOnce(const TMbapCodec::TAdu& request, bool loopbackClient, TBytes& answer);
    // A client's request, answered at once or later, as AnswerAtOnce would or through the line.
    void Handle(const TMbapCodec::TAdu& request, bool loopbackClient, TReply reply);
    TServeRules::TWrites Writes() const { return writes; }
    // Requests waiting for the poll or for the line, the one the link has included.
    std::size_t Waiting() const;

private:
    struct TWaiting {
        std::uint8_t unit = 0;
        TBytes pdu;
        TReply reply;
        qint64 sinceUs = 0;
    };

    bool IsAnswerYoung() const;
    // The registers `pdu` reads from the poll's answer into `answer`, or exception 0x0B when
    // that answer does not hold them.
    void AnswerFromPoll(const TBytes& pdu, TBytes& answer) const;
    void AnswerParked();
    // Hands the next request to the link when the line and the poll's second allow.
    void Pump();
    void PumpLater();
    void Send(TWaiting request);
    // The link's answer, or its failure, to the request it was handed.
    void Complete(std::uint64_t sent, const TBytes& pdu);
    void ExpireDue();
    void Arm();
    static void Reply(TWaiting& request, const TBytes& pdu);

    TComponentFactory& factory;
    TInstrumentSession& session;
    TServeRules::TWrites writes;
    // The poll's own request: what it covers, and the slave the line is served for.
    std::unique_ptr<TFrame> pollRequest;
    TFrame pollAnswer;
    bool hasPollAnswer = false;
    qint64 pollAnswerUs = 0;
    // Reads of what the poll covers, waiting for its next answer.
    std::deque<TWaiting> parked;
    // Requests for the instrument, in the order received.
    std::deque<TWaiting> forwards;
    std::unique_ptr<TWaiting> inFlight;
    qint64 inFlightSinceUs = 0;
    std::uint64_t sentCount = 0;
    // Wakes for the earliest bound of what waits; off while nothing does.
    std::unique_ptr<TTimer> timer;
    // What posted calls and the link's hand-backs hold: gone with the line, so they do nothing.
    QObject context;
    std::shared_ptr<TServedLine*> self;
};
