#include "platform/SlaveLine.h"

// Windows has no pseudo-terminal, and a program asks `supported` before it gets this far (the
// simulator refuses a serial line there); this only keeps one shape on both systems.
const bool TSlaveLine::supported = false;

TSlaveLine::TSlaveLine(const QString& l, const QString& d, int b) : link(l), device(d), baud(b) {}

TSlaveLine::~TSlaveLine() = default;

bool TSlaveLine::Open(QString& error) {
    error = QStringLiteral("no serial line on Windows");
    return false;
}

void TSlaveLine::Close() {}
