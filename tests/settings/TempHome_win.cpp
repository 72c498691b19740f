#include "tests/settings/TempHome.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>

#include <windows.h>

namespace {

// Where Windows keeps the Documents folder a user moved, read by the shell's every answer for it
// (SHGetFolderPath, SHGetKnownFolderPath). SHSetKnownFolderPath writes the same value; wine 8 lacks
// that call, so the value is written here as it would write it.
const wchar_t* const shellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The value as stored, "%USERPROFILE%\Documents" unexpanded; empty when there is none.
std::wstring ReadPersonal() {
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, shellFolders, L"Personal",
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                       &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

void WritePersonal(const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, shellFolders, L"Personal", REG_EXPAND_SZ,
                                value.c_str(), bytes),
              ERROR_SUCCESS);
}

} // namespace

void TTempHome::Enter() {
    // The user's own Documents folder is there on Windows before any program runs; the shell
    // answers with its default for one that is not.
    const QString documents = folder.path() + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    oldDocuments = QString::fromStdWString(ReadPersonal());
    WritePersonal(QDir::toNativeSeparators(documents).toStdWString());
}

void TTempHome::HideDocuments() {
    WritePersonal(std::wstring());
}

void TTempHome::Leave() {
    if (!oldDocuments.isEmpty()) {
        WritePersonal(oldDocuments.toStdWString());
    }
}
