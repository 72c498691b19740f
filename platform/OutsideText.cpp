/*
 * Makes a text fit for one line of a message: characters that would break, reorder or garble it
 * become visible escapes, and a long text is cut with its full length noted. Shortened and Quoted
 * both cut first through HeadOf and escape afterwards, so an escape is never split, though the
 * result may exceed shownLimit: 201 line breaks show as 400 characters before the "…".
 */
#include "platform/OutsideText.h"

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Breaks a line, or turns the text that follows it around, in a terminal, a journal viewer or a
// label.
bool IsLayoutControl(char16_t c) {
    return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Tests single UTF-16 units; a noncharacter beyond U+FFFF arrives as a surrogate pair and passes
// unescaped.
bool IsNonCharacter(char16_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF;
}

// The cast makes arg format a number; zeros pad it, so U+0007 with two digits gives "07".
QString Hex(char16_t c, int digits) {
    return QStringLiteral("%1").arg(static_cast<uint>(c), digits, 16, QChar('0'));
}

} // namespace

QString TOutsideText::Escaped(const QString& text) {
    if (!NeedsEscape(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A valid pair is copied whole, before the isSurrogate test below could take its halves
        // for lone ones.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
            continue;
        }
        switch (c) {
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        if (IsControl(c)) {
            out += QStringLiteral("\\x") + Hex(c, 2);
        } else if (IsLayoutControl(c) || IsNonCharacter(c) || QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u") + Hex(c, 4);
        } else {
            out += text[i];
        }
    }
    return out;
}

// Must apply the same tests as Escaped, which returns the text untouched when this says false.
bool TOutsideText::NeedsEscape(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (IsControl(c) || IsLayoutControl(c) || IsNonCharacter(c) || QChar::isSurrogate(c)) {
            return true;
        }
    }
    return false;
}

namespace {

// The text's first shownLimit characters, never half of a surrogate pair; empty when it is no
// longer than that.
QString HeadOf(const QString& text) {
    // A text of exactly 200 units is not cut. With 250 units and a high surrogate at index 199,
    // the head is 199 long.
    if (text.size() <= TOutsideText::shownLimit) {
        return QString();
    }
    qsizetype length = TOutsideText::shownLimit;
    if (text[length - 1].isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

QString LengthNote(const QString& text) {
    return QStringLiteral(" (всего символов: %1)").arg(text.size());
}

} // namespace

QString TOutsideText::Shortened(const QString& text) {
    const QString head = HeadOf(text);
    if (head.isEmpty()) {
        return Escaped(text);
    }
    return Escaped(head) + QStringLiteral("…") + LengthNote(text);
}

QString TOutsideText::Quoted(const QString& text) {
    const QString head = HeadOf(text);
    if (head.isEmpty()) {
        return QStringLiteral("«%1»").arg(Escaped(text));
    }
    // The note is appended after arg has run, so a "%1" inside the quoted text stays as written.
    return QStringLiteral("«%1…»").arg(Escaped(head)) + LengthNote(text);
}
