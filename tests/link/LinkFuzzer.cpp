/*
 * Passes each libFuzzer input to FuzzLink, where a broken rule aborts the process.
 */
#include "tests/link/FuzzLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLink(data, size);
    return 0;
}
