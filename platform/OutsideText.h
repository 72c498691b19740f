#pragma once

#include <QString>

// A text that came from outside the program (a host name, a port name, a topic, a file name, a
// value the user wrote) as a message may quote it: a line break or any other control character
// in it would split the recorder's one line in the journal, or draw a message box's text
// differently from what the file holds, so each is written out as an escape in its place.
class TOutsideText {
public:
    // "\n", "\r" and "\t" as such, any other control character (C0, DEL, C1) as "\xHH", and the
    // characters that break or reorder a line (U+2028, U+2029, the bidirectional controls), a
    // lone surrogate and a noncharacter as "\uHHHH"; everything else is left as it is.
    static QString Escaped(const QString& text);
    // True when Escaped would change something.
    static bool NeedsEscape(const QString& text);

    // A text quoted longer than this is cut: a host or a port's name pasted from a page would
    // otherwise make one line of a hundred thousand characters.
    static constexpr int shownLimit = 200;
    // Escaped, and past shownLimit characters cut, with "…" and how long the text really is.
    static QString Shortened(const QString& text);
    // As a message quotes a text: Shortened between «», the true length after the quote.
    static QString Quoted(const QString& text);
};
