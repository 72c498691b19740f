/*
 * Makes no mark: both handles stay null, name is unused.
 */
#include "platform/RunningProgram.h"

TRunningProgram::TRunningProgram(const char* /*name*/) {}
