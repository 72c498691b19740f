/*
 * Sorts clients' requests into those answered at once, those parked for the poll's next answer and
 * those forwarded to the instrument. Handle places a request; TakePollAnswer empties the parked
 * list and reopens the sending window; Pump hands the oldest forward to the link through Send, and
 * Complete brings its answer back. One timer, set by Arm after the queues change, ends whatever
 * has waited too long. Callbacks that may outlive the object reach it through a weak pointer to
 * `self`.
 */
#include "serve/ServedLine.h"

#include "instrument/VarnelCmdManager.h"
#include "platform/Crc16.h"
#include "session/InstrumentSession.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 usPerMs = 1000;

std::unique_ptr<TFrame> RtuFrame(std::uint8_t unit, const TMbapCodec::TBytes& pdu) {
    auto frame = std::make_unique<TFrame>();
    // Three bytes are kept back for the unit and the CRC. A 5-byte read gives length 6, the CRC at
    // 6 and 7, and a frame of 8.
    const std::size_t size = std::min<std::size_t>(pdu.size(), TFrame::Capacity - 3);
    frame->data[0] = unit;
    std::copy_n(pdu.begin(), size, frame->data.begin() + 1);
    const auto length = static_cast<std::uint16_t>(size + 1);
    const std::uint16_t crc = Crc16(frame->data.data(), length);
    frame->crcH = static_cast<std::uint8_t>(crc >> 8U);
    frame->crcL = static_cast<std::uint8_t>(crc & 0xFFU);
    frame->data[length] = static_cast<std::uint8_t>(frame->crcH);
    frame->data[length + 1U] = static_cast<std::uint8_t>(frame->crcL);
    frame->size = length + 2;
    return frame;
}

} // namespace

TServedLine::TServedLine(TComponentFactory& factory, TInstrumentSession& session,
                         TServeRules::TWrites writes)
    : factory(factory), session(session), writes(writes),
      pollRequest(TVarnelCmdManager().CreateCmdReadParameters()), timer(factory.CreateTimer()),
      self(std::make_shared<TServedLine*>(this)) {
    timer->SetEnabled(false);
    // Expiry goes first so that Pump cannot send a request whose time is up; Arm goes last because
    // both change what is waiting.
    timer->OnTimer = [this] {
        ExpireDue();
        Pump();
        Arm();
    };
}

TServedLine::~TServedLine() {
    *self = nullptr;
    timer->OnTimer = nullptr;
}

std::size_t TServedLine::Waiting() const {
    return parked.size() + forwards.size() + (inFlight ? 1U : 0U);
}

// The handler is taken out before it is called, so a second Reply to the same request does
// nothing.
void TServedLine::Reply(TWaiting& request, const TBytes& pdu) {
    if (const TReply reply = std::exchange(request.reply, nullptr)) {
        reply(pdu);
    }
}

bool TServedLine::IsAnswerYoung() const {
    return hasPollAnswer &&
           factory.NowUs() - pollAnswerUs < qint64{TInstrumentSession::pollMs} * usPerMs;
}

// The answer and its time are stored before AnswerParked, which reads them.
void TServedLine::TakePollAnswer(const TFrame& answer) {
    pollAnswer = answer;
    hasPollAnswer = true;
    pollAnswerUs = factory.NowUs();
    AnswerParked();
    // Inside the link's own handler: the next request waits for the event loop.
    PumpLater();
}

void TServedLine::AnswerFromPoll(const TBytes& pdu, TBytes& answer) const {
    if (!TServeRules::FromPollAnswer(pdu, pollRequest->data.data(), pollAnswer.data.data(),
                                     pollAnswer.size, answer)) {
        TServeRules::Exception(pdu, TServeRules::TargetFailed, answer);
    }
}

void TServedLine::AnswerParked() {
    TBytes answer;
    while (!parked.empty()) {
        // Taken off the list before its reply runs, so a handler that calls back in finds the list
        // consistent.
        TWaiting request = std::move(parked.front());
        parked.pop_front();
        AnswerFromPoll(request.pdu, answer);
        Reply(request, answer);
    }
}

bool TServedLine::AnswerAtOnce(const TMbapCodec::TAdu& request, bool loopbackClient,
                               TBytes& answer) {
    const TBytes& pdu = request.pdu;
    int refusal = TServeRules::Problem(pdu);
    // A foreign unit outranks any other fault: even a malformed request for it gets 0x0A.
    if (request.unit != pollRequest->data[0]) {
        refusal = TServeRules::PathUnavailable;
    } else if (refusal == 0 && TServeRules::IsWrite(pdu) &&
               !TServeRules::MayWrite(writes, loopbackClient)) {
        refusal = TServeRules::IllegalFunction;
    }
    if (refusal == 0) {
        const TInstrumentSession::TState state = session.State();
        const bool in = state == TInstrumentSession::TState::Connected;
        if (TServeRules::Covers(pdu, pollRequest->data.data())) {
            if (in && IsAnswerYoung()) {
                AnswerFromPoll(pdu, answer);
                return true;
            }
            // The poll's next answer is due, or the line is being opened: it is worth the wait.
            if (in || state == TInstrumentSession::TState::Connecting) {
                return false;
            }
        } else if (in) {
            return false;
        }
        // Nothing is sent to a line that is not there.
        refusal = TServeRules::TargetFailed;
    }
    TServeRules::Exception(pdu, refusal, answer);
    return true;
}

// A false from AnswerAtOnce leaves two cases, told apart by Covers: a read the poll will satisfy
// is parked and costs the line nothing, anything else queues for the instrument. The wait is
// counted from here.
void TServedLine::Handle(const TMbapCodec::TAdu& request, bool loopbackClient, TReply reply) {
    TBytes answer;
    if (AnswerAtOnce(request, loopbackClient, answer)) {
        reply(answer);
        return;
    }
    TWaiting waiting{request.unit, request.pdu, std::move(reply), factory.NowUs()};
    if (TServeRules::Covers(request.pdu, pollRequest->data.data())) {
        parked.push_back(std::move(waiting));
        Arm();
        return;
    }
    forwards.push_back(std::move(waiting));
    Pump();
    Arm();
}

void TServedLine::PumpLater() {
    const std::weak_ptr<TServedLine*> line = self;
    factory.Post(&context, [line] {
        if (const auto held = line.lock(); held && *held != nullptr) {
            (*held)->Pump();
            (*held)->Arm();
        }
    });
}

// Only the front request is considered, so the order received holds: a write behind a read waits
// for the read, even when its own longer window is open.
void TServedLine::Pump() {
    if (inFlight || forwards.empty()) {
        return;
    }
    if (session.State() != TInstrumentSession::TState::Connected) {
        // The line went out with requests waiting: none of them can be sent now.
        while (!forwards.empty()) {
            Reply(forwards.front(),
                  TServeRules::Exception(forwards.front().pdu, TServeRules::TargetFailed));
            forwards.pop_front();
        }
        return;
    }
    // With the poll answered 450 ms ago, a read at the front stays (450 >= 400) while a write may
    // still go, until 800.
    const int windowMs =
        TServeRules::IsWrite(forwards.front().pdu) ? writeWindowMs : forwardWindowMs;
    if (!hasPollAnswer || factory.NowUs() - pollAnswerUs >= qint64{windowMs} * usPerMs) {
        // The next poll's answer opens the window again.
        return;
    }
    TWaiting next = std::move(forwards.front());
    forwards.pop_front();
    Send(std::move(next));
}

void TServedLine::Send(TWaiting request) {
    // The number ties the callbacks to this request. If request 7 expires and 8 is sent, a late
    // answer to 7 carries 7, no longer equals `sentCount`, and is dropped by Complete.
    const std::uint64_t sent = ++sentCount;
    std::unique_ptr<TFrame> frame = RtuFrame(request.unit, request.pdu);
    inFlight = std::make_unique<TWaiting>(std::move(request));
    inFlightSinceUs = factory.NowUs();
    auto answerTo = std::make_shared<TCallBackObject>();
    const std::weak_ptr<TServedLine*> line = self;
    answerTo->Callback = [line, sent](const TFrame& answer) {
        if (const auto held = line.lock(); held && *held != nullptr) {
            // Drops the unit in front and the CRC behind: a frame of 8 yields bytes 1 to 5. The
            // clamp keeps the end from falling before the start when the answer is too short.
            const int end = std::clamp(answer.size - 2, 1, TFrame::Capacity);
            (*held)->Complete(sent, TBytes(answer.data.begin() + 1, answer.data.begin() + end));
        }
    };
    answerTo->ShowError = [line, sent](const TException& error) {
        // `inFlight` is tested here as well as in Complete, because its PDU is read to build the
        // exception first.
        if (const auto held = line.lock(); held && *held != nullptr && (*held)->inFlight) {
            const int code =
                error.Kind() == TFailureKind::ExceptionAnswer && error.ExceptionCode() > 0
                    ? error.ExceptionCode()
                    : TServeRules::TargetFailed;
            (*held)->Complete(sent, TServeRules::Exception((*held)->inFlight->pdu, code));
        }
    };
    // Comes after `inFlight` and its time are set, so an answer handed back within these calls
    // would still find its request.
    session.Link().AddCmd(std::move(frame), std::move(answerTo));
    session.Link().SendNextCmd();
}

void TServedLine::Complete(std::uint64_t sent, const TBytes& pdu) {
    if (!inFlight || sent != sentCount) {
        return;
    }
    // Emptied before the reply, which frees the place for the next request. That one is sent from
    // the event loop, since this may be running inside the link's callback.
    const std::unique_ptr<TWaiting> done = std::move(inFlight);
    Reply(*done, pdu);
    PumpLater();
}

void TServedLine::ExpireDue() {
    const qint64 now = factory.NowUs();
    // Each list is in order of arrival, so once the front is within its bound the rest are too.
    const auto expire = [now](std::deque<TWaiting>& list, int boundMs) {
        while (!list.empty() && now - list.front().sinceUs >= qint64{boundMs} * usPerMs) {
            Reply(list.front(),
                  TServeRules::Exception(list.front().pdu, TServeRules::TargetFailed));
            list.pop_front();
        }
    };
    expire(parked, TInstrumentSession::pollMs);
    expire(forwards, queueBoundMs);
    if (inFlight && now - inFlightSinceUs >= qint64{inFlightBoundMs} * usPerMs) {
        // The link never handed it back (its queue was cleared): the next may go.
        Complete(sentCount, TServeRules::Exception(inFlight->pdu, TServeRules::TargetFailed));
    }
}

// Sets the timer for the earliest bound among the two fronts and the request in flight. It does
// not wake for the sending window: TakePollAnswer does that.
void TServedLine::Arm() {
    qint64 due = -1;
    const auto consider = [&due](qint64 at) {
        if (due < 0 || at < due) {
            due = at;
        }
    };
    if (!parked.empty()) {
        consider(parked.front().sinceUs + qint64{TInstrumentSession::pollMs} * usPerMs);
    }
    if (!forwards.empty()) {
        consider(forwards.front().sinceUs + qint64{queueBoundMs} * usPerMs);
    }
    if (inFlight) {
        consider(inFlightSinceUs + qint64{inFlightBoundMs} * usPerMs);
    }
    timer->SetEnabled(false);
    if (due < 0) {
        return;
    }
    // Rounded up so that the timer does not fire before the bound: 1500 us left become 2 ms. An
    // overdue bound gives 1 ms.
    const qint64 remainingMs = std::max<qint64>(1, (due - factory.NowUs() + usPerMs - 1) / usPerMs);
    timer->SetInterval(static_cast<int>(remainingMs));
    timer->SetEnabled(true);
}
