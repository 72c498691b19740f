/*
 * Checks the rules a served request is judged by, and the parsing of the address listened on, as
 * plain calls with no session, clock or port. A request here is a bare PDU, function code first,
 * without unit or CRC, while the poll's request and answer are whole RTU frames. The request rules
 * are taken in turn: whether a PDU is sound, whether its sender may write, and whether a read can
 * be met from the last poll's answer. The tests share nothing but the constant poll frame, so they
 * run in any order.
 */
#include "serve/ServeRules.h"
#include "serve/ServeAddress.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using TBytes = TServeRules::TBytes;

// The poll's request as the line carries it: slave 10, function 3, registers 0 to 22, CRC.
const std::uint8_t poll[] = {0x0A, 0x03, 0x00, 0x00, 0x00, 0x17, 0x04, 0xBF};

// Problem gives 0 for a sound request, otherwise the Modbus exception code to answer with: 1 for a
// function that is not served, 3 for a served one whose counts, values or length are wrong. An
// empty PDU has no function code to recognise, so it gets 1, while a lone 3 gets 3.
TEST(ServeRules, WhatASoundRequestIs) {
    struct TCase {
        const char* what;
        TBytes pdu;
        int problem;
    };
    // Rows sit on both sides of a limit: 125 registers pass and 126 fail, 0x07D0 is 2000 coils and
    // one more fails. Coils are packed eight to a byte, so nine need two bytes.
    const std::vector<TCase> cases{
        {"a read of holding registers", {3, 0, 0, 0, 23}, 0},
        {"a read of input registers", {4, 0, 100, 0, 125}, 0},
        {"126 registers", {3, 0, 0, 0, 126}, 3},
        {"no registers", {3, 0, 0, 0, 0}, 3},
        {"a read with a byte too many", {3, 0, 0, 0, 1, 0}, 3},
        {"a read of coils", {1, 0, 0, 0x07, 0xD0}, 0},
        {"2001 coils", {1, 0, 0, 0x07, 0xD1}, 3},
        {"a single register written", {6, 0, 42, 0, 3}, 0},
        {"a single register cut short", {6, 0, 42, 0}, 3},
        {"a coil switched on", {5, 0, 1, 0xFF, 0}, 0},
        {"a coil set to neither on nor off", {5, 0, 1, 0x12, 0}, 3},
        {"two registers written", {16, 0, 42, 0, 2, 4, 0, 1, 0, 2}, 0},
        {"two registers with three bytes", {16, 0, 42, 0, 2, 3, 0, 1, 0}, 3},
        {"a byte count the data does not have", {16, 0, 42, 0, 2, 4, 0, 1}, 3},
        {"124 registers written", {16, 0, 0, 0, 124, 248}, 3},
        {"nine coils in two bytes", {15, 0, 0, 0, 9, 2, 0xFF, 0x01}, 0},
        {"a diagnostic", {8, 0, 0, 0x12, 0x34}, 1},
        {"read and write at once", {23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}, 1},
        {"a device's identification", {0x2B, 0x0E, 1, 0}, 1},
        {"a function code alone", {3}, 3},
        {"nothing", {}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TServeRules::Problem(c.pdu), c.problem);
    }
}

TEST(ServeRules, WhoMayWrite) {
    using TWrites = TServeRules::TWrites;
    // Case and surrounding spaces do not matter, but an unknown or empty word gives nullopt rather
    // than a default, leaving the choice to the caller.
    EXPECT_EQ(TServeRules::ParseWrites(QStringLiteral("local")), TWrites::Local);
    EXPECT_EQ(TServeRules::ParseWrites(QStringLiteral(" ALL ")), TWrites::All);
    EXPECT_EQ(TServeRules::ParseWrites(QStringLiteral("None")), TWrites::None);
    EXPECT_EQ(TServeRules::ParseWrites(QStringLiteral("yes")), std::nullopt);
    EXPECT_EQ(TServeRules::ParseWrites(QString()), std::nullopt);
    // The second argument tells whether the client is on the loopback: Local depends on it, All
    // and None do not.
    EXPECT_TRUE(TServeRules::MayWrite(TWrites::Local, true));
    EXPECT_FALSE(TServeRules::MayWrite(TWrites::Local, false));
    EXPECT_TRUE(TServeRules::MayWrite(TWrites::All, false));
    EXPECT_FALSE(TServeRules::MayWrite(TWrites::None, true));
    for (const std::uint8_t function : {5, 6, 15, 16}) {
        EXPECT_TRUE(TServeRules::IsWrite({function}));
    }
    // Function 23 also writes registers, yet it does not count as a write here; Problem already
    // refuses it with 1.
    for (const std::uint8_t function : {1, 2, 3, 4, 8, 23}) {
        EXPECT_FALSE(TServeRules::IsWrite({function}));
    }
}

// Each register of the poll's answer holds its own number, so that the register an answer
// took is read off its value.
TEST(ServeRules, AReadThePollCoversIsTakenFromItsAnswer) {
    // Unit, function and byte count come first, so register r starts at byte 3 + 2 * r: register
    // 21 is at byte 45.
    std::vector<std::uint8_t> answer{0x0A, 0x03, 46};
    for (int r = 0; r < 23; ++r) {
        answer.push_back(0);
        answer.push_back(static_cast<std::uint8_t>(r));
    }
    // Two zeros fill the place of the CRC, making 51 bytes in all; the registers are expected to
    // be taken without the CRC being right.
    answer.push_back(0);
    answer.push_back(0);
    const int size = static_cast<int>(answer.size());
    struct TCase {
        TBytes pdu;
        std::optional<TBytes> answer;
    };
    // Registers 21 and 22 are the last the poll holds, so two from 22 would need register 23 and
    // are not covered. The read at 1, 0 starts at register 256, which would pass for register 0 if
    // the high byte were dropped. Function 4 reads another table, so equal numbers do not help it.
    const std::vector<TCase> cases{
        {{3, 0, 0, 0, 1}, TBytes{3, 2, 0, 0}},   {{3, 0, 21, 0, 2}, TBytes{3, 4, 0, 21, 0, 22}},
        {{3, 0, 22, 0, 1}, TBytes{3, 2, 0, 22}}, {{3, 0, 22, 0, 2}, std::nullopt},
        {{3, 0, 23, 0, 1}, std::nullopt},        {{3, 1, 0, 0, 1}, std::nullopt},
        {{4, 0, 0, 0, 1}, std::nullopt},         {{3, 0xFF, 0xFF, 0, 125}, std::nullopt},
    };
    // Into a reply that held an answer before: nothing of it may show.
    const auto taken = [&](const TBytes& pdu, int answerSize) -> std::optional<TBytes> {
        // Eight bytes, longer than the expected answers of four and six, so a leftover tail would
        // fail the comparison.
        TBytes reply{3, 46, 9, 9, 9, 9, 9, 9};
        return TServeRules::FromPollAnswer(pdu, poll, answer.data(), answerSize, reply)
                   ? std::optional<TBytes>(reply)
                   : std::nullopt;
    };
    for (const TCase& c : cases) {
        // Covers decides from the two requests alone, before there is an answer, and must agree
        // with what FromPollAnswer then does.
        EXPECT_EQ(TServeRules::Covers(c.pdu, poll), c.answer.has_value());
        EXPECT_EQ(taken(c.pdu, size), c.answer);
    }
    // An answer cut short holds nothing to answer from.
    EXPECT_EQ(taken({3, 0, 0, 0, 1}, 40), std::nullopt);
}

TEST(ServeAddress, WhatIsListenedOn) {
    struct TCase {
        const char* text;
        const char* host;
        int port;
    };
    // A port alone means the IPv4 loopback, so listening wider has to be asked for by address. An
    // IPv6 host needs brackets to part its colons from the port's.
    const std::vector<TCase> sound{
        {"5020", "127.0.0.1", 5020},
        {"0", "127.0.0.1", 0},
        {" 502 ", "127.0.0.1", 502},
        {"0.0.0.0:5020", "0.0.0.0", 5020},
        {"192.168.10.5:502", "192.168.10.5", 502},
        {"localhost:65535", "127.0.0.1", 65535},
        {"[::1]:5020", "::1", 5020},
        {"[::]:5020", "::", 5020},
    };
    for (const TCase& c : sound) {
        SCOPED_TRACE(c.text);
        QString problem;
        const std::optional<TServeAddress> address =
            TServeAddress::Parse(QString::fromUtf8(c.text), problem);
        // Must be an ASSERT, as the optional is dereferenced next; a failure prints the parser's
        // own message.
        ASSERT_TRUE(address.has_value()) << problem.toStdString();
        EXPECT_EQ(address->host, QHostAddress(QString::fromUtf8(c.host)));
        EXPECT_EQ(address->port, c.port);
    }
    // Host names other than localhost are refused, as are brackets round an IPv4 address and an
    // IPv6 address without them.
    for (const char* text :
         {"", "65536", "-1", "50 20", "::1:5020", "[127.0.0.1]:5020", "bench.lab:5020",
          "127.0.0.1:", ":5020", "127.0.0.1:5020x", "tcp://127.0.0.1:5020"}) {
        SCOPED_TRACE(text);
        QString problem;
        EXPECT_FALSE(TServeAddress::Parse(QString::fromUtf8(text), problem).has_value());
        // Whatever the mistake, the message has to show the expected form.
        EXPECT_TRUE(problem.contains(QStringLiteral("[УЗЕЛ:]ПОРТ")));
    }
}

} // namespace
