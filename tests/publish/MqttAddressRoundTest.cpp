/*
 * Drives TMqttAddressRound directly, with no sockets, through its two jobs: handing out a host's
 * addresses one by one, and boiling the failures met on the way down to one outcome. The first
 * test walks a round of two addresses. The second feeds lists of failures from a table and reads
 * the outcome, which also depends on what has been told already.
 */
#include "publish/MqttAddressRound.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(MqttAddressRoundTest, EachAddressInTurnAndTheLastOnceMore) {
    TMqttAddressRound round;
    round.Begin({QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("127.0.0.1"))});
    QByteArray address;
    ASSERT_TRUE(round.Next(address));
    EXPECT_EQ(address, "::1");
    round.Again();
    ASSERT_TRUE(round.Next(address));
    EXPECT_EQ(address, "::1");
    ASSERT_TRUE(round.Next(address));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(round.Next(address));
}

// What a round whose addresses all failed tells, given what is told already: a failure the
// handshake named outlives a plain "unreachable", whichever address met it, and a plain
// "unreachable" leaves the broker's own word (a refused password) as it was.
struct TOutcomeCase {
    const char* name;
    std::vector<TMqttFailure> addressesFailed;
    TMqttFailure told;
    TMqttFailure outcome;
};

// The first two handshake rows swap the order of TlsFailed and Unreachable and expect TlsFailed
// both times, so neither the first nor the last failure wins by its place.
const TOutcomeCase outcomeCases[] = {
    {"all unreachable",
     {TMqttFailure::Unreachable, TMqttFailure::Unreachable},
     TMqttFailure::None,
     TMqttFailure::Unreachable},
    {"a handshake first",
     {TMqttFailure::TlsFailed, TMqttFailure::Unreachable},
     TMqttFailure::None,
     TMqttFailure::TlsFailed},
    {"a handshake last",
     {TMqttFailure::Unreachable, TMqttFailure::TlsFailed},
     TMqttFailure::HostNotFound,
     TMqttFailure::TlsFailed},
    {"unreachable after a refused password",
     {TMqttFailure::Unreachable},
     TMqttFailure::BadCredentials,
     TMqttFailure::None},
    {"a handshake after a refused password",
     {TMqttFailure::TlsFailed},
     TMqttFailure::BadCredentials,
     TMqttFailure::TlsFailed},
    {"unreachable after a broker that closes at once",
     {TMqttFailure::Unreachable},
     TMqttFailure::ClosesAtOnce,
     TMqttFailure::Unreachable},
    {"unreachable after a session taken over",
     {TMqttFailure::Unreachable},
     TMqttFailure::SessionTakenOver,
     TMqttFailure::Unreachable},
    {"nothing failed", {}, TMqttFailure::Unreachable, TMqttFailure::None},
};

TEST(MqttAddressRoundTest, ARoundThatFailedTellsItsStrongestFailureOnce) {
    for (const TOutcomeCase& c : outcomeCases) {
        SCOPED_TRACE(c.name);
        TMqttAddressRound round;
        round.Begin({});
        for (const TMqttFailure failed : c.addressesFailed) {
            round.NoteFailure(failed);
        }
        EXPECT_EQ(round.Outcome(c.told), c.outcome);
        // Forget drops the noted failures, so the same question now yields None.
        round.Forget();
        EXPECT_EQ(round.Outcome(c.told), TMqttFailure::None);
    }
}

} // namespace
