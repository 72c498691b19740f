/*
 * Maps each kind to two fixed texts, a label for the test case and the wording expected in a
 * refusal, through switches that have no default label.
 */
#include "tests/support/NonRegularFile.h"

const char* NonRegularFileName(TNonRegularFile kind) {
    switch (kind) {
    case TNonRegularFile::Fifo:
        return "Fifo";
    case TNonRegularFile::LinkToZero:
        return "LinkToZero";
    case TNonRegularFile::LinkToNull:
        return "LinkToNull";
    case TNonRegularFile::Directory:
        return "Directory";
    case TNonRegularFile::LinkToFifo:
        return "LinkToFifo";
    case TNonRegularFile::LinkToDirectory:
        return "LinkToDirectory";
    case TNonRegularFile::Huge:
        return "Huge";
    }
    return "?";
}

// A link shares the clause of what it leads to, so LinkToFifo reads as Fifo does. `tooLarge` is
// handed back uncopied and must outlive the result.
const char* NonRegularFileClause(TNonRegularFile kind, const char* tooLarge) {
    switch (kind) {
    case TNonRegularFile::Fifo:
    case TNonRegularFile::LinkToFifo:
        return "именованный канал";
    case TNonRegularFile::LinkToZero:
    case TNonRegularFile::LinkToNull:
        return "устройство";
    case TNonRegularFile::Directory:
    case TNonRegularFile::LinkToDirectory:
        return "папка";
    case TNonRegularFile::Huge:
        return tooLarge;
    }
    return "?";
}
