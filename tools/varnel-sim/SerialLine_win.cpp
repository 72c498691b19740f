#include "tools/varnel-sim/SerialLine.h"

// Windows has no pseudo-terminal, and the simulator refuses a serial line there before it gets
// this far (main.cpp); this only keeps the server's one shape on both systems.
TSerialLine::TSerialLine(const QString& l, const QString& d, int b) : link(l), device(d), baud(b) {}

TSerialLine::~TSerialLine() = default;

bool TSerialLine::Open(QString& error) {
    error = QStringLiteral("no serial line on Windows");
    return false;
}

void TSerialLine::Close() {}
