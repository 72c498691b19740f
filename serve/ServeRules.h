#pragma once

#include "platform/MbapCodec.h"

#include <QString>
#include <cstdint>
#include <optional>

// How a request of a client of the served line is taken, as pure functions of its bytes: which
// requests are sound, which are writes and who may make them, and which reads the poll's own
// answer already holds. The served line applies them; nothing here knows a socket or a clock.
class TServeRules {
public:
    using TBytes = TMbapCodec::TBytes;

    // Who may write through the served line ([Serve] Writes=).
    enum class TWrites { Local, All, None };

    // Modbus exception codes a gateway answers with.
    static constexpr int IllegalFunction = 0x01;
    static constexpr int IllegalValue = 0x03;
    static constexpr int ServerBusy = 0x06;
    static constexpr int PathUnavailable = 0x0A;
    static constexpr int TargetFailed = 0x0B;

    // "local", "all" or "none", in any case; nothing else.
    static std::optional<TWrites> ParseWrites(const QString& text);
    // The exception code a request's PDU earns before anything looks further, 0 when it is
    // sound: a function the line is served for (the reads 1 to 4 and the writes 5, 6, 15 and
    // 16), with exactly the length its function says and a quantity Modbus allows. Anything
    // else never reaches the line: a diagnostic or a file function is no client's to send.
    static int Problem(const TBytes& pdu);
    static bool IsWrite(const TBytes& pdu);
    // Loopback clients are this machine's own programs; `local` lets only them write.
    static bool MayWrite(TWrites writes, bool loopbackClient);
    // Whether the sound read `pdu` asks only for registers the poll's request `poll` (an RTU
    // read request: address, function, first register, count) reads; otherwise it goes to the
    // line.
    static bool Covers(const TBytes& pdu, const std::uint8_t* poll);
    // The answer to such a read from the poll's answer `answer` (address, function, byte count,
    // the registers, CRC) into `reply`: the registers asked for; false when `answer` is too
    // short to hold them. `reply` keeps its room for the next.
    static bool FromPollAnswer(const TBytes& pdu, const std::uint8_t* poll,
                               const std::uint8_t* answer, int answerSize, TBytes& reply);
    // The exception answer to `pdu` with `code`.
    static TBytes Exception(const TBytes& pdu, int code);
    static void Exception(const TBytes& pdu, int code, TBytes& reply);
};
