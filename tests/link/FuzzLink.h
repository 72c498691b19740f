#pragma once

#include <cstddef>
#include <cstdint>

// Plays `size` bytes as a script of port events, writes, failures and virtual time against the
// link, checking after every step that it stays in a defined state; aborts when it does not.
void FuzzLink(const std::uint8_t* data, std::size_t size);
