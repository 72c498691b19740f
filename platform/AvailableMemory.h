#pragma once

#include <cstdint>

// How much more memory this process may take before the system refuses it or must take it from
// others: the physical memory free or freeable now, within any limit set on the process (its
// address space or data limit, a control group's on Linux; its commit and address space on
// Windows). Linux hands out memory it has not got and kills the process that touches it, so a
// program that must not die for a big file asks first.
class TAvailableMemory {
public:
    // UINT64_MAX when the system will not say.
    static std::uint64_t Bytes();
};
