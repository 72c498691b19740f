#include "platform/ConsoleLine.h"

#include <cstdio>

void WriteErrorLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void WriteOutput(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// A terminal or the desktop's log has them; a box would need a display the program may lack.
void SayCommandLineRefusal(const QString& /*title*/, const QString& text) {
    WriteErrorLine(text);
}

void SayCommandLineAnswer(const QString& /*title*/, const QString& text) {
    WriteOutput(text);
}
