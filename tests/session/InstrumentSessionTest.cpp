#include "session/InstrumentSession.h"
#include "session/Reconnector.h"
#include "settings/VarnelConfig.h"
#include "tests/settings/TempHome.h"
#include "tests/support/InstrumentModel.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The session on its own, under a QCoreApplication with no widget linked: the virtual clock and
// a scripted port answered by an instrument model built from the Modbus rules.
namespace {

using Instrument = TInstrumentModel;
using TState = TInstrumentSession::TState;

// What the failure callback received, copied at the moment of the call so that it can be checked
// after the session has moved on.
struct TFailureSeen {
    TFailureKind kind;
    int code;
    QString message;
    TInstrumentSession::TReportStyle style;
    // The link's state when the owner heard of it: never inside the link's own handler.
    TLinkState linkState;
};

// Member order matters: members are destroyed in reverse, so the session goes before the config
// and the factory it was given by reference, and the temporary home goes last.
class InstrumentSessionTest : public testing::Test {
protected:
    TTempHome home;
    Instrument instrument;
    TVirtualComponentFactory factory;
    std::unique_ptr<TVarnelConfig> config;
    std::unique_ptr<TInstrumentSession> session;
    std::vector<TState> states;
    std::vector<TFailureSeen> failures;
    std::vector<std::array<float, 5>> accepted;
    std::vector<std::pair<int, int>> reportedRanges;
    int pollTimerIndex = 0;

    // Writes the settings file, then builds the config and the session from it. The flag decides
    // whether the file asks for automatic reconnection; a test has to call this before it touches
    // the session.
    void Make(bool reconnect) {
        const QString path = home.SettingsPath();
        // The folder of the settings file may not exist yet in a fresh home.
        QDir().mkpath(QFileInfo(path).path());
        TTempHome::WriteFile(path, reconnect ? "[Main]\nPort=COM5\n[Reconnect]\nAuto=1\n"
                                             : "[Main]\nPort=COM5\n");
        config = std::make_unique<TVarnelConfig>(
            QStringLiteral("/Orlamet"), QStringLiteral("/Varnel"), QStringLiteral("/Settings.txt"));
        factory.SetResponder(
            [this](const QByteArray& request) { return instrument.Answer(request); }, 10);
        // Taken just before the session is built, the count of timers so far is the index of the
        // first timer the session creates. The tests treat that one as the poll timer, so creating
        // another timer earlier in the session would break them.
        pollTimerIndex = factory.TimerCount();
        session = std::make_unique<TInstrumentSession>(factory, *config);
        session->OnStateChanged = [this] { states.push_back(session->State()); };
        // The link's state is read inside the callback, since by the time a test looks it could
        // have changed.
        session->OnFailure = [this](const TException& error,
                                    TInstrumentSession::TReportStyle style) {
            failures.push_back({error.Kind(), error.ExceptionCode(), error.Message(), style,
                                session->Link().State()});
        };
        session->OnAccepted = [this](const TParameterArray& reading, double, int) {
            std::array<float, 5> values{};
            // Only the first five values of the reading are kept, the ones the instrument model
            // holds for comparison.
            std::copy_n(reading.begin(), values.size(), values.begin());
            accepted.push_back(values);
        };
        session->OnRangesReported = [this](int volt, int amp) {
            reportedRanges.emplace_back(volt, amp);
        };
    }
    TScriptedPort& Port() { return factory.Port(0); }
    TVirtualClock& Clock() { return factory.Clock(); }
    // Steps the clock one millisecond at a time and stops as soon as the condition holds, so the
    // caller knows the moment to within a millisecond. A condition that is already true costs no
    // time. The check after the loop also counts one met by the very last step.
    bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 10000) {
        for (int i = 0; i < limitMs && !done(); ++i) {
            Clock().Advance(1);
        }
        return done();
    }
    void Connect() {
        session->Connect();
        ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }));
    }
    // Leaves out the write times so that tests can compare plain lists of requests.
    QList<QByteArray> Writes() {
        QList<QByteArray> writes;
        for (const TScriptedWrite& write : Port().Writes()) {
            writes.append(write.bytes);
        }
        return writes;
    }
};

TEST_F(InstrumentSessionTest, RunsWithoutAWidget) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // A widget program would run under a QGuiApplication or a class derived from it, and inherits
    // would find either.
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
}

// Connect, three polls a second apart, each reading handed on with the instrument's ranges.
TEST_F(InstrumentSessionTest, ConnectsPollsOnceASecondAndFollowsTheReportedRanges) {
    Make(false);
    session->Connect();
    // The state changes inside the call itself, before the clock has moved.
    EXPECT_EQ(session->State(), TState::Connecting);
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }));
    EXPECT_EQ(states, (std::vector<TState>{TState::Connecting, TState::Connected}));
    const qint64 connected = Clock().Now();
    // Three poll periods, and 100 ms more for the third answer to arrive; the fourth poll is not
    // due until 4000 ms.
    Clock().Advance(3 * TInstrumentSession::pollMs + 100);
    std::vector<qint64> readTimes;
    for (const TScriptedWrite& write : Port().Writes()) {
        // Other requests may go out as well, so only the reads are timed.
        if (write.bytes == Instrument::ReadRequest()) {
            readTimes.push_back(write.time);
        }
    }
    EXPECT_EQ(readTimes,
              (std::vector<qint64>{connected + 1000, connected + 2000, connected + 3000}));
    ASSERT_EQ(accepted.size(), 3U);
    EXPECT_EQ(accepted.back(), instrument.values);
    EXPECT_EQ(reportedRanges.back(), std::make_pair(4, 1));
    // The reported indices 4 and 1 stand for the ranges 300 and 2.5, which the session has taken
    // over from the instrument.
    EXPECT_EQ(session->VoltageRange(), 300);
    EXPECT_DOUBLE_EQ(session->CurrentRange(), 2.5);
    EXPECT_TRUE(failures.empty());
}

// A range chosen goes out ahead of the next read; the report does not move it back meanwhile.
TEST_F(InstrumentSessionTest, AChosenRangeIsWrittenBeforeTheNextRead) {
    Make(false);
    Connect();
    // Enough for the first poll, at 1000 ms, and its answer.
    Clock().Advance(1100);
    instrument.values[0] = 20.0f;
    Clock().Advance(1000);
    // Drops the earlier requests, so that the two writes awaited below are the range and the read
    // after it.
    Port().ClearWrites();
    session->ChooseVoltageRange(0);
    EXPECT_TRUE(session->IsRangeWritePending());
    // The chosen range counts at once, before the instrument has been told.
    EXPECT_EQ(session->VoltageRange(), 30);
    ASSERT_TRUE(AdvanceUntil([this] { return Writes().size() == 2; }, 1100));
    // The write is followed by a read, and only the answer to that read reports index 0; the check
    // waits for it so that the range is seen to hold after a report.
    ASSERT_TRUE(
        AdvanceUntil([this] { return reportedRanges.back() == std::make_pair(0, 1); }, 200));
    EXPECT_EQ(Writes(), (QList<QByteArray>{Instrument::VoltRequest(0), Instrument::ReadRequest()}));
    EXPECT_FALSE(session->IsRangeWritePending());
    EXPECT_EQ(instrument.voltIndex, 0);
}

// The adapter goes away and comes back: out of line without a word, then connected again.
TEST_F(InstrumentSessionTest, ADropIsRiddenOutAndTheLineComesBack) {
    // Reconnection is on here, which is what lets the session wait out a lost port.
    Make(true);
    Connect();
    Clock().Advance(1100);
    Port().Vanish();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::OutOfLine; }));
    EXPECT_TRUE(session->OutSince().isValid());
    const std::size_t before = accepted.size();
    // Five seconds without the adapter, in which no reading may be handed on.
    Clock().Advance(5000);
    EXPECT_EQ(accepted.size(), before);
    Port().Reappear();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }, 3000));
    Clock().Advance(1100);
    EXPECT_GT(accepted.size(), before);
    EXPECT_TRUE(failures.empty());
    // Coming back goes straight from OutOfLine to Connected; a second Connecting in between would
    // fail this comparison.
    EXPECT_EQ(states, (std::vector<TState>{TState::Connecting, TState::Connected, TState::OutOfLine,
                                           TState::Connected}));
}

struct TGiveUpCase {
    const char* name;
    bool reconnect;
    // Answers every request with this exception code; 0: the instrument stays silent.
    int exceptionCode;
    TFailureKind kind;
    QString message;
};

// googletest calls this to print the parameter; without it the struct would be shown as raw bytes.
void PrintTo(const TGiveUpCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionGiveUp : public InstrumentSessionTest,
                      public testing::WithParamInterface<TGiveUpCase> {};

// The link gives up after its resends: the session stops polling at once and the owner hears of
// it once, after the link's handler has returned. An exception answer, of any code, is never
// ridden out.
TEST_P(SessionGiveUp, StopsPollingAndReportsOnceOutsideTheLink) {
    const TGiveUpCase& c = GetParam();
    Make(c.reconnect);
    Connect();
    Clock().Advance(1100);
    if (c.exceptionCode == 0) {
        instrument.answering = false;
    } else {
        // The reply follows the Modbus form of an exception: the address 0A, then 83, which is
        // read function 03 with the high bit set, then the code. Holding c by reference is fine,
        // as the parameter outlives the test body.
        Port().SetResponder([&c](const QByteArray&) {
            return Instrument::Sealed(QByteArray::fromHex("0A83") + char(c.exceptionCode));
        });
    }
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Disconnected; }));
    EXPECT_FALSE(factory.Timer(pollTimerIndex)->Enabled());
    // Ten more seconds without a single new write rule out polls, resends and attempts to
    // reconnect alike.
    const qsizetype writes = Port().Writes().size();
    Clock().Advance(10000);
    EXPECT_EQ(Port().Writes().size(), writes);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].kind, c.kind);
    // For the silent instrument this is 0, as no exception code was ever received.
    EXPECT_EQ(failures[0].code, c.exceptionCode);
    EXPECT_EQ(failures[0].message, c.message);
    EXPECT_EQ(failures[0].style, TInstrumentSession::TReportStyle::Message);
    // The link has already settled in its final state when the owner is told, which shows the
    // report was not made halfway through its handling.
    EXPECT_EQ(failures[0].linkState, TLinkState::GivenUp);
}

// Both exception cases have reconnection on, to prove that it does not hold back the failure; the
// silent one has it off. Code 6 is reported with the general unknown error text, while code 2 has
// a text of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionGiveUp,
    testing::Values(
        TGiveUpCase{"Silent", false, 0, TFailureKind::NoAnswer, QStringLiteral("Нет соединения")},
        TGiveUpCase{
            "ExceptionCode2", true, 2, TFailureKind::ExceptionAnswer,
            QStringLiteral("Адрес данных, указанный в запросе, недоступен данному устройству.")},
        TGiveUpCase{"ExceptionCode6", true, 6, TFailureKind::ExceptionAnswer,
                    QStringLiteral("Неизвестная ошибка.")}),
    [](const testing::TestParamInfo<TGiveUpCase>& info) { return std::string(info.param.name); });

// How a hostile line answers the read: a function that makes the reply to one request.
struct TLyingLineCase {
    const char* name;
    std::function<QByteArray(TInstrumentModel& instrument, const QByteArray& request)> reply;
    // The bytes that never fall silent, 20 every 2 ms, in place of any reply.
    bool chatters;
};

void PrintTo(const TLyingLineCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray ReadAnswerCarrying(TInstrumentModel& instrument, int dataBytes) {
    QByteArray body = instrument.ReadResponse().left(3);
    body.append(instrument.ReadResponse().mid(3, 46).leftJustified(dataBytes, '\x3F', true));
    return TInstrumentModel::Sealed(body);
}

const std::vector<TLyingLineCase>& LyingLines() {
    static const std::vector<TLyingLineCase> cases{
        {"ShortReadAnswer",
         [](TInstrumentModel& instrument, const QByteArray& request) {
             return request == TInstrumentModel::ReadRequest() ? ReadAnswerCarrying(instrument, 6)
                                                               : instrument.Answer(request);
         },
         false},
        {"LongReadAnswer",
         [](TInstrumentModel& instrument, const QByteArray& request) {
             return request == TInstrumentModel::ReadRequest() ? ReadAnswerCarrying(instrument, 60)
                                                               : instrument.Answer(request);
         },
         false},
        {"WriteEchoToTheRead",
         [](TInstrumentModel&, const QByteArray&) { return TInstrumentModel::DisplayRequest(); },
         false},
        {"AnotherSlave",
         [](TInstrumentModel& instrument, const QByteArray& request) {
             QByteArray answer = instrument.Answer(request);
             answer[0] = '\x0B';
             return TInstrumentModel::Sealed(answer.left(answer.size() - 2));
         },
         false},
        {"ARangeNoButtonHas",
         [](TInstrumentModel& instrument, const QByteArray& request) {
             TInstrumentModel lying = instrument;
             lying.voltIndex = 7;
             return lying.Answer(request);
         },
         false},
        {"EndlessBytes", [](TInstrumentModel&, const QByteArray&) { return QByteArray(); }, true},
    };
    return cases;
}

class SessionOnALyingLine : public InstrumentSessionTest,
                            public testing::WithParamInterface<TLyingLineCase> {
protected:
    bool chattering = false;
    void Lie() {
        const TLyingLineCase& c = GetParam();
        Port().SetResponder(
            [this, &c](const QByteArray& request) { return c.reply(instrument, request); });
        chattering = c.chatters;
        Chatter();
    }
    void Chatter() {
        if (!chattering) {
            return;
        }
        Port().Receive(QByteArray(20, '\x5A'));
        Clock().Schedule(2, [this] { Chatter(); });
    }
    void Heal() {
        chattering = false;
        Port().SetResponder(
            [this](const QByteArray& request) { return instrument.Answer(request); }, 10);
    }
};

// With the reconnect on, the give-up after the resends is a drop: ridden out without a word,
// not a reading made of the lie, and the poll comes back with a good instrument.
TEST_P(SessionOnALyingLine, IsRiddenOutWithTheReconnectOn) {
    Make(true);
    Connect();
    Clock().Advance(1100);
    const std::size_t before = accepted.size();
    Lie();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::OutOfLine; }, 20000));
    Clock().Advance(10000);
    EXPECT_EQ(accepted.size(), before);
    EXPECT_EQ(session->State(), TState::OutOfLine);
    Heal();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }, 10000));
    Clock().Advance(2100);
    EXPECT_GE(accepted.size(), before + 2);
    EXPECT_EQ(accepted.back(), instrument.values);
    EXPECT_TRUE(failures.empty());
    // A lie only in the read lets each try's display echo through: the line is back, then out
    // again at the next read, but never given up on.
    ASSERT_GE(states.size(), 4U);
    EXPECT_EQ(std::vector<TState>(states.begin(), states.begin() + 3),
              (std::vector<TState>{TState::Connecting, TState::Connected, TState::OutOfLine}));
    EXPECT_EQ(states.back(), TState::Connected);
    EXPECT_EQ(std::count(states.begin(), states.end(), TState::Disconnected), 0);
}

// With the reconnect off: one box, the poll stopped, and nothing taken from the lie.
TEST_P(SessionOnALyingLine, EndsInOneBoxWithTheReconnectOff) {
    Make(false);
    Connect();
    Clock().Advance(1100);
    const std::size_t before = accepted.size();
    Lie();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Disconnected; }, 20000));
    chattering = false;
    Clock().Advance(10000);
    EXPECT_EQ(accepted.size(), before);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].kind, TFailureKind::BadAnswer);
    EXPECT_EQ(failures[0].linkState, TLinkState::GivenUp);
    if (std::string(GetParam().name) != "ARangeNoButtonHas") {
        EXPECT_EQ(failures[0].message, QStringLiteral("Неизвестная ошибка."));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SessionOnALyingLine, testing::ValuesIn(LyingLines()),
                         [](const testing::TestParamInfo<TLyingLineCase>& info) {
                             return std::string(info.param.name);
                         });

// A read answer to the display command: once the stalled link for good. Now the echo that never
// comes ends connecting in the one give-up, and a try when the line is back connects.
TEST_F(InstrumentSessionTest, AReadAnswerToTheDisplayCommandEndsConnectingInOneGiveUp) {
    Make(false);
    Port().SetResponder([this](const QByteArray&) { return instrument.ReadResponse(); }, 10);
    session->Connect();
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Disconnected; }));
    EXPECT_EQ(Writes(), QList<QByteArray>(4, Instrument::DisplayRequest()));
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].kind, TFailureKind::BadAnswer);
    EXPECT_EQ(failures[0].message, QStringLiteral("Неизвестная ошибка."));
    EXPECT_TRUE(accepted.empty());
    Port().SetResponder([this](const QByteArray& request) { return instrument.Answer(request); },
                        10);
    Connect();
    Clock().Advance(1100);
    EXPECT_EQ(accepted.size(), 1U);
}

// The same while a dropped line is brought back: each try's display command meets the read
// answer and fails; once the instrument answers as it should, the line is back.
TEST_F(InstrumentSessionTest, AReadAnswerToTheDisplayCommandOfATryIsTriedAgain) {
    Make(true);
    Connect();
    Clock().Advance(1100);
    instrument.answering = false;
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::OutOfLine; }));
    instrument.answering = true;
    Port().SetResponder([this](const QByteArray&) { return instrument.ReadResponse(); }, 10);
    Clock().Advance(10000);
    EXPECT_EQ(session->State(), TState::OutOfLine);
    const std::size_t before = accepted.size();
    Port().SetResponder([this](const QByteArray& request) { return instrument.Answer(request); },
                        10);
    ASSERT_TRUE(AdvanceUntil([this] { return session->State() == TState::Connected; }, 5000));
    Clock().Advance(1100);
    EXPECT_GT(accepted.size(), before);
    EXPECT_TRUE(failures.empty());
}

// The owner may dispose of the session, link and all, from the failure it is told of.
TEST_F(InstrumentSessionTest, TheOwnerMayDisposeOfTheSessionFromItsFailure) {
    Make(false);
    Connect();
    instrument.answering = false;
    // Replaces the recording callback from Make. It destroys the session that is calling it, so
    // the session may not touch its own members once the callback returns.
    session->OnFailure = [this](const TException&, TInstrumentSession::TReportStyle) {
        session.reset();
    };
    ASSERT_TRUE(AdvanceUntil([this] { return session == nullptr; }));
    // Time goes on after the session is gone, so that a timer or a pending answer still pointing
    // at it would fire here.
    Clock().Advance(5000);
    EXPECT_FALSE(factory.PortAlive(0));
}

} // namespace
