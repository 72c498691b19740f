#include "serve/ServedLine.h"
#include "tests/serve/ServeRig.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The served line on the virtual clock, between the session (on a scripted port answered by an
// instrument model built from the Modbus rules) and clients that are no more than requests: what
// each request costs the line, and what comes back, at exact virtual milliseconds.
namespace {

using namespace serve_rig;
using TWrites = TServeRules::TWrites;

struct TAnswer {
    TBytes pdu;
    qint64 time;
};

class ServedLineTest : public TServeRig {
protected:
    std::unique_ptr<TServedLine> line;

    void Make(TWrites writes = TWrites::Local) {
        line.reset();
        MakeSession();
        line = std::make_unique<TServedLine>(factory, *session, writes);
        session->OnPollAnswer = [this](const TFrame& answer) { line->TakePollAnswer(answer); };
        ConnectSession();
    }
    // The request handed to the line; its answer lands in `answers`.
    void Ask(const TBytes& pdu, std::vector<TAnswer>& answers, bool loopback = true,
             std::uint8_t toUnit = unit) {
        line->Handle({1, toUnit, pdu}, loopback, [this, &answers](const TBytes& answer) {
            answers.push_back({answer, Clock().Now()});
        });
    }
};

// Four clients reading five times a second for ten seconds: every read answered with the
// instrument's registers, and the line carries the poll's one read a second and nothing else.
TEST_F(ServedLineTest, ReadsOfWhatThePollReadsCostTheLineNothing) {
    Make();
    Port().ClearWrites();
    const qint64 start = Clock().Now();
    struct TAsked {
        int first;
        int count;
    };
    const std::vector<TAsked> asked{{0, 23}, {0, 2}, {21, 2}, {8, 4}};
    std::vector<std::vector<TAnswer>> answers(asked.size());
    int requests = 0;
    while (Clock().Now() - start < 10000) {
        for (std::size_t c = 0; c < asked.size(); ++c) {
            Ask(Read(asked[c].first, asked[c].count), answers[c]);
            ++requests;
        }
        Clock().Advance(200);
    }
    Clock().Advance(1000);
    int answered = 0;
    for (std::size_t c = 0; c < asked.size(); ++c) {
        for (const TAnswer& answer : answers[c]) {
            EXPECT_EQ(answer.pdu, RegistersAnswer(instrument, asked[c].first, asked[c].count));
        }
        answered += static_cast<int>(answers[c].size());
    }
    EXPECT_EQ(answered, requests);
    EXPECT_EQ(Port().Writes().size(), WritesOf(TInstrumentModel::ReadRequest()).size());
    EXPECT_EQ(WritesOf(TInstrumentModel::ReadRequest()).size(), 11U);
}

// Asked every 10 ms while the instrument falls silent and the line goes out: every answer with
// values is from a reading less than a poll period old, every other one is 0x0B, and once the
// session rides out the drop a read is refused at once.
TEST_F(ServedLineTest, NoAnswerIsOlderThanThePollPeriodAndAnOutLineIsExceptionB) {
    Make();
    Clock().Advance(300);
    instrument.answering = false;
    std::vector<TAnswer> answers;
    const qint64 lastAccepted = acceptedAt;
    while (session->State() == TState::Connected && Clock().Now() < lastAccepted + 5000) {
        Ask(Read(0, 23), answers);
        Clock().Advance(10);
    }
    ASSERT_EQ(session->State(), TState::OutOfLine);
    Clock().Advance(TInstrumentSession::pollMs);
    int refused = 0;
    for (const TAnswer& answer : answers) {
        if (answer.pdu == Exception(3, 0x0B)) {
            ++refused;
            continue;
        }
        EXPECT_EQ(answer.pdu, RegistersAnswer(instrument, 0, 23));
        EXPECT_LT(answer.time - lastAccepted, TInstrumentSession::pollMs);
    }
    EXPECT_GT(refused, 0);
    std::vector<TAnswer> out;
    Ask(Read(0, 23), out);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].pdu, Exception(3, 0x0B));
    EXPECT_EQ(out[0].time, Clock().Now());
}

// A read asked just as the reading turns a period old waits for the next poll's answer.
TEST_F(ServedLineTest, AReadAsTheReadingAgesWaitsForTheNextAnswer) {
    Make();
    // An instrument slow to answer this once: the reading turns a period old meanwhile.
    Port().SetResponder(responder, 300);
    instrument.values[0] = 231.5f;
    ASSERT_TRUE(AdvanceUntil(
        [this] { return Clock().Now() - acceptedAt >= TInstrumentSession::pollMs; }, 1100));
    std::vector<TAnswer> answers;
    Ask(Read(0, 2), answers);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(AdvanceUntil([&answers] { return !answers.empty(); }, 400));
    EXPECT_EQ(answers[0].pdu, RegistersAnswer(instrument, 0, 2));
    EXPECT_EQ(answers[0].time, acceptedAt);
}

// Requests the line is not served for are answered by the server alone: nothing reaches the
// instrument.
TEST_F(ServedLineTest, RefusedRequestsNeverReachTheLine) {
    struct TCase {
        const char* what;
        TWrites writes;
        bool loopback;
        std::uint8_t toUnit;
        TBytes pdu;
        TBytes answer;
    };
    const std::vector<TCase> cases{
        {"another unit", TWrites::Local, true, 11, Read(0, 2), Exception(3, 0x0A)},
        {"the broadcast unit", TWrites::All, true, 0, WriteOne(42, 1), Exception(6, 0x0A)},
        {"a diagnostic", TWrites::All, true, unit, {8, 0, 1, 0, 0}, Exception(8, 0x01)},
        {"no registers", TWrites::Local, true, unit, Read(0, 0), Exception(3, 0x03)},
        {"126 registers", TWrites::Local, true, unit, Read(0, 126), Exception(3, 0x03)},
        {"a read cut short", TWrites::Local, true, unit, {3, 0, 0, 0}, Exception(3, 0x03)},
        {"a write, Writes=none", TWrites::None, true, unit, WriteOne(42, 1), Exception(6, 0x01)},
        {"a remote write, Writes=local", TWrites::Local, false, unit, WriteOne(42, 1),
         Exception(6, 0x01)},
        {"a multiple write that lies about its bytes",
         TWrites::All,
         true,
         unit,
         {16, 0, 42, 0, 1, 4, 0, 1},
         Exception(16, 0x03)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.writes);
        Port().ClearWrites();
        std::vector<TAnswer> answers;
        Ask(c.pdu, answers, c.loopback, c.toUnit);
        Clock().Advance(TInstrumentSession::pollMs);
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0].pdu, c.answer);
        EXPECT_EQ(Port().Writes().size(), WritesOf(TInstrumentModel::ReadRequest()).size());
    }
}

// A read of registers the poll does not read goes to the instrument once, early in the poll's
// second; a write goes through with the instrument's echo, and the session's own ranges follow
// from the next poll on.
TEST_F(ServedLineTest, OtherReadsAndWritesGoThroughTheLinksQueue) {
    Make();
    Clock().Advance(600);
    std::vector<TAnswer> read;
    Ask(Read(100, 3), read);
    ASSERT_TRUE(AdvanceUntil([&read] { return !read.empty(); }, 2000));
    EXPECT_EQ(read[0].pdu, (TBytes{3, 6, 0, 100, 0, 101, 0, 102}));
    const std::vector<qint64> sent = WritesOf(Rtu(Read(100, 3)));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_LT(sent[0] - acceptedAt, TServedLine::forwardWindowMs);

    std::vector<TAnswer> written;
    Ask(WriteOne(42, 2), written);
    ASSERT_TRUE(AdvanceUntil([&written] { return !written.empty(); }, 1000));
    EXPECT_EQ(written[0].pdu, WriteOne(42, 2));
    EXPECT_EQ(instrument.voltIndex, 2);
    EXPECT_EQ(session->VoltageRange(), 300);
    const qint64 echoed = Clock().Now();
    ASSERT_TRUE(AdvanceUntil([&] { return acceptedAt > echoed; }, 1100));
    EXPECT_EQ(session->VoltageRange(), 75);
}

// The instrument's exception goes back to the client as it is, and an unanswered request as
// 0x0B after the link's one wait: never resent, never the session's failure.
TEST_F(ServedLineTest, TheInstrumentsRefusalAndSilenceGoBackToTheClientAlone) {
    Make();
    std::vector<TAnswer> refused;
    Ask(Read(1000, 1), refused);
    ASSERT_TRUE(AdvanceUntil([&refused] { return !refused.empty(); }, 2000));
    EXPECT_EQ(refused[0].pdu, Exception(3, 0x02));
    std::vector<TAnswer> silent;
    Ask(Read(2000, 1), silent);
    ASSERT_TRUE(AdvanceUntil([&silent] { return !silent.empty(); }, 3000));
    EXPECT_EQ(silent[0].pdu, Exception(3, 0x0B));
    const std::vector<qint64> sent = WritesOf(Rtu(Read(2000, 1)));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(silent[0].time - sent[0], 500);
    EXPECT_EQ(WritesOf(Rtu(Read(1000, 1))).size(), 1U);
    EXPECT_EQ(session->State(), TState::Connected);
}

// A client that keeps a request the instrument never answers always waiting, and another that
// writes in between: the poll still goes out on its second, exactly, and the writes in order.
TEST_F(ServedLineTest, ThePollKeepsItsSecondWhateverTheClientsAsk) {
    Make();
    Port().ClearWrites();
    const qint64 start = Clock().Now();
    std::vector<TAnswer> silent;
    std::vector<TAnswer> written;
    std::size_t asked = 0;
    int value = 0;
    while (Clock().Now() - start < 10000) {
        if (silent.size() == asked) {
            Ask(Read(2000, 1), silent);
            ++asked;
        }
        if ((Clock().Now() - start) % 700 == 0) {
            Ask(WriteOne(42, value++ % 7), written);
        }
        Clock().Advance(1);
    }
    const std::vector<qint64> polls = WritesOf(TInstrumentModel::ReadRequest());
    ASSERT_GE(polls.size(), 9U);
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i] - polls[i - 1], TInstrumentSession::pollMs) << "poll " << i;
    }
    EXPECT_GE(silent.size(), 9U);
    for (const TAnswer& answer : silent) {
        EXPECT_EQ(answer.pdu, Exception(3, 0x0B));
    }
    std::vector<QByteArray> writes;
    for (const TScriptedWrite& write : Port().Writes()) {
        if (write.bytes.at(1) == 6) {
            writes.push_back(write.bytes);
        }
    }
    ASSERT_EQ(writes.size(), written.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i], Rtu(WriteOne(42, static_cast<int>(i) % 7)));
        EXPECT_EQ(written[i].pdu, WriteOne(42, static_cast<int>(i) % 7));
    }
    EXPECT_EQ(session->State(), TState::Connected);
}

} // namespace
