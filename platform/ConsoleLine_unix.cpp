#include "platform/ConsoleLine.h"

#include <cstdio>

void WriteErrorLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
