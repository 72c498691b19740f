/*
 * Converts the whole input in one iconv call into a buffer sized beforehand, then cuts off the
 * unused tail.
 */
#include "tests/support/SystemCodec.h"

#include <gtest/gtest.h>
#include <iconv.h>

QByteArray SystemConvert(const QByteArray& input, const char* to, const char* from) {
    iconv_t converter = iconv_open(to, from);
    // (iconv_t)-1 is how iconv_open reports failure.
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)); // NOLINT(performance-no-int-to-ptr)
    QByteArray in = input;
    // Ample either way, as a CP1251 character takes at most three bytes in UTF-8.
    QByteArray out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (done == static_cast<size_t>(-1)) {
        return QByteArray();
    }
    // One CP1251 Cyrillic letter gets 20 bytes of room and leaves 18, so 2 remain.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}
