/*
 * Judges a client's PDU and builds answers from bytes alone, keeping no state. Problem comes
 * first: it checks function, length and quantity, and the rest leans on that. Covers compares a
 * sound read with the poll's request, and FromPollAnswer then cuts the registers asked for out of
 * the poll's answer. Whatever is refused gets its reply from Exception.
 */
#include "serve/ServeRules.h"

namespace {

constexpr std::uint8_t exceptionBit = 0x80;
// Function code, address, quantity: every read and single write.
constexpr std::size_t fixedRequestSize = 5;
// A multiple write: function, address, quantity, byte count, then the data.
constexpr std::size_t multipleWriteHead = 6;
// As Modbus bounds each function's quantity, so that an answer fits in one frame.
constexpr int maxBits = 2000;
constexpr int maxRegisters = 125;
constexpr int maxWrittenBits = 1968;
constexpr int maxWrittenRegisters = 123;
// Address, function and byte count of an RTU read answer, before its registers.
constexpr int answerHead = 3;

// Big-endian word, or -1 when the PDU ends before its second byte. Ranges here start at 1, so a
// truncated quantity fails them without a check of its own.
int WordAt(const TServeRules::TBytes& pdu, std::size_t at) {
    return pdu.size() < at + 2 ? -1 : (pdu[at] << 8) | pdu[at + 1];
}

// Has no length to check against: the caller vouches for both bytes.
int WordAt(const std::uint8_t* bytes, int at) {
    return (bytes[at] << 8) | bytes[at + 1];
}

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// `bytesFor` is worked out from a quantity not yet checked, so it counts only once the range test
// has passed. Ten coils need (10 + 7) / 8 = 2 data bytes, and so a PDU of exactly 6 + 2 = 8.
int MultipleWriteProblem(const TServeRules::TBytes& pdu, int maxQuantity, int bytesFor) {
    const int quantity = WordAt(pdu, 3);
    if (pdu.size() < multipleWriteHead || !InRange(quantity, 1, maxQuantity)) {
        return TServeRules::IllegalValue;
    }
    const std::size_t count = pdu[5];
    const bool whole =
        static_cast<int>(count) == bytesFor && pdu.size() == multipleWriteHead + count;
    return whole ? 0 : TServeRules::IllegalValue;
}

} // namespace

std::optional<TServeRules::TWrites> TServeRules::ParseWrites(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("local")) {
        return TWrites::Local;
    }
    if (word == QLatin1String("all")) {
        return TWrites::All;
    }
    if (word == QLatin1String("none")) {
        return TWrites::None;
    }
    return std::nullopt;
}

int TServeRules::Problem(const TBytes& pdu) {
    if (pdu.empty()) {
        return IllegalFunction;
    }
    const int quantity = WordAt(pdu, 3);
    switch (pdu[0]) {
    case 1:
    case 2:
        return pdu.size() == fixedRequestSize && InRange(quantity, 1, maxBits) ? 0 : IllegalValue;
    case 3:
    case 4:
        return pdu.size() == fixedRequestSize && InRange(quantity, 1, maxRegisters) ? 0
                                                                                    : IllegalValue;
    // The word after the address is the coil's value here, not a quantity: off or on, nothing
    // between.
    case 5:
        return pdu.size() == fixedRequestSize && (quantity == 0 || quantity == 0xFF00)
                   ? 0
                   : IllegalValue;
    case 6:
        return pdu.size() == fixedRequestSize ? 0 : IllegalValue;
    case 15:
        return MultipleWriteProblem(pdu, maxWrittenBits, (quantity + 7) / 8);
    case 16:
        return MultipleWriteProblem(pdu, maxWrittenRegisters, 2 * quantity);
    default:
        return IllegalFunction;
    }
}

bool TServeRules::IsWrite(const TBytes& pdu) {
    return !pdu.empty() && (pdu[0] == 5 || pdu[0] == 6 || pdu[0] == 15 || pdu[0] == 16);
}

bool TServeRules::MayWrite(TWrites writes, bool loopbackClient) {
    switch (writes) {
    case TWrites::All:
        return true;
    case TWrites::Local:
        return loopbackClient;
    case TWrites::None:
        return false;
    }
    return false;
}

// `poll` begins with the slave address, which `pdu` lacks, so each field sits one byte further on.
// With a poll of 20 registers from 100, a read of 10 from 110 ends at 120 and is covered; one of
// 11 is not.
bool TServeRules::Covers(const TBytes& pdu, const std::uint8_t* poll) {
    if (pdu.size() != fixedRequestSize || poll == nullptr || pdu[0] != poll[1]) {
        return false;
    }
    const int first = WordAt(pdu, 1);
    const int polledFirst = WordAt(poll, 2);
    return first >= polledFirst && first + WordAt(pdu, 3) <= polledFirst + WordAt(poll, 4);
}

bool TServeRules::FromPollAnswer(const TBytes& pdu, const std::uint8_t* poll,
                                 const std::uint8_t* answer, int answerSize, TBytes& reply) {
    // Covers must stand before the size test, since it turns away a null `poll` that WordAt would
    // read.
    if (answer == nullptr || !Covers(pdu, poll) || answerSize < answerHead + 2 * WordAt(poll, 4)) {
        return false;
    }
    const int first = WordAt(pdu, 1);
    const int count = WordAt(pdu, 3);
    const int polledFirst = WordAt(poll, 2);
    reply.assign({pdu[0], static_cast<std::uint8_t>(2 * count)});
    // For a poll from 100 and a read from 110 the copy starts at byte 3 + 2 * 10 = 23.
    const std::uint8_t* from = answer + answerHead + std::ptrdiff_t{2} * (first - polledFirst);
    reply.insert(reply.end(), from, from + std::ptrdiff_t{2} * count);
    return true;
}

TServeRules::TBytes TServeRules::Exception(const TBytes& pdu, int code) {
    TBytes reply;
    Exception(pdu, code, reply);
    return reply;
}

void TServeRules::Exception(const TBytes& pdu, int code, TBytes& reply) {
    // An empty PDU has no function to echo and is answered as function 0, giving 0x80.
    const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
    reply.assign(
        {static_cast<std::uint8_t>(function | exceptionBit), static_cast<std::uint8_t>(code)});
}
