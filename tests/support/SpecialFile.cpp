/*
 * Turns a kind into its test label or into the clause a refusal describes it with; both functions
 * are plain switches without state.
 */
#include "tests/support/SpecialFile.h"

const char* SpecialFileName(TSpecialFile kind) {
    switch (kind) {
    case TSpecialFile::Fifo:
        return "Fifo";
    case TSpecialFile::LinkToZero:
        return "LinkToZero";
    case TSpecialFile::LinkToNull:
        return "LinkToNull";
    case TSpecialFile::Directory:
        return "Directory";
    case TSpecialFile::LinkToFifo:
        return "LinkToFifo";
    case TSpecialFile::LinkToDirectory:
        return "LinkToDirectory";
    case TSpecialFile::Huge:
        return "Huge";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "?";
}

// Links take the clause of their target, and Huge returns the caller's own pointer, so that text
// must outlive the result.
const char* SpecialFileClause(TSpecialFile kind, const char* tooLarge) {
    switch (kind) {
    case TSpecialFile::Fifo:
    case TSpecialFile::LinkToFifo:
        return "именованный канал";
    case TSpecialFile::LinkToZero:
    case TSpecialFile::LinkToNull:
        return "устройство";
    case TSpecialFile::Directory:
    case TSpecialFile::LinkToDirectory:
        return "папка";
    case TSpecialFile::Huge:
        return tooLarge;
    }
    return "?";
}
