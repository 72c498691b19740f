/*
 * Converts in two steps through UTF-16, since the Windows calls go only between a code page and
 * wide characters. Each step runs twice, first to learn the size and then to fill the buffer.
 */
#include "tests/support/SystemCodec.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

UINT CodePage(const char* name) {
    if (std::strcmp(name, "UTF-8") == 0) {
        return CP_UTF8;
    }
    // A failed expectation is recorded but does not stop the call, which goes on with 1251.
    EXPECT_STREQ(name, "CP1251");
    return 1251;
}

} // namespace

QByteArray SystemConvert(const QByteArray& input, const char* to, const char* from) {
    // The Windows calls treat a length of zero as an error, so empty input returns early.
    if (input.isEmpty()) {
        return QByteArray();
    }
    const UINT fromPage = CodePage(from);
    const UINT toPage = CodePage(to);
    const int inSize = static_cast<int>(input.size());
    const int wide =
        MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, input.constData(), inSize, nullptr, 0);
    if (wide <= 0) {
        return QByteArray();
    }
    std::vector<wchar_t> text(static_cast<std::size_t>(wide));
    MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, input.constData(), inSize, text.data(),
                        wide);
    // UTF-8 refuses what does not convert by the flag; a code page by saying it used its default
    // character.
    const DWORD flags = toPage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // For UTF-8 this pointer must be null, or the call fails with an invalid parameter;
    // `usedDefault` then stays FALSE and the flag alone reports bad text.
    BOOL* usedDefaultOut = toPage == CP_UTF8 ? nullptr : &usedDefault;
    const int outSize =
        WideCharToMultiByte(toPage, flags, text.data(), wide, nullptr, 0, nullptr, usedDefaultOut);
    if (outSize <= 0 || usedDefault) {
        return QByteArray();
    }
    QByteArray out(outSize, '\0');
    WideCharToMultiByte(toPage, flags, text.data(), wide, out.data(), outSize, nullptr,
                        usedDefaultOut);
    return usedDefault ? QByteArray() : out;
}
