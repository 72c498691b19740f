#pragma once

#include <QByteArray>

// The system's own text converter, an encoder written by other hands than ours, for checking the
// settings' Windows-1251 and UTF-8 against: glibc's iconv on Linux (SystemCodec_unix.cpp),
// Windows' code pages (MultiByteToWideChar, WideCharToMultiByte) there (SystemCodec_win.cpp).
// `to` and `from` are "UTF-8" or "CP1251". Empty when the input does not convert.
QByteArray SystemConvert(const QByteArray& input, const char* to, const char* from);
