#pragma once

#include <cstddef>
#include <cstdint>

// Checks one input against the settings engine: the INI reader and writer and the comma text.
// Every broken property goes to settingsFuzzFailure; by default it aborts, as the fuzzer wants.
extern void (*settingsFuzzFailure)(const char* property);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
