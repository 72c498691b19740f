#pragma once

#include <cstdint>
#include <initializer_list>

// Line conditions a serial driver reports, in the order the link examines them.
enum class TComError : std::uint8_t {
    ceBreak,
    ceFrame,
    ceIO,
    ceMode,
    ceOverrun,
    ceRxOver,
    ceRxParity,
    ceTxFull,
};

// A set of TComError members.
class TComErrors {
public:
    constexpr TComErrors() = default;
    constexpr TComErrors(std::initializer_list<TComError> members) {
        for (TComError member : members) {
            Include(member);
        }
    }

    constexpr void Include(TComError member) { bits |= Bit(member); }
    constexpr void Include(TComErrors members) { bits |= members.bits; }
    constexpr bool Contains(TComError member) const { return (bits & Bit(member)) != 0; }
    constexpr bool IsEmpty() const { return bits == 0; }

private:
    static constexpr std::uint8_t Bit(TComError member) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(member));
    }
    std::uint8_t bits = 0;
};
