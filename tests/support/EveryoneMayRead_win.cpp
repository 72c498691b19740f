/*
 * Reads a file's access list, merges one more entry into a new list and writes that list back in
 * place of the first.
 */
#include "tests/support/EveryoneMayRead.h"

#include <QDir>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

const char* const mendCommand = "icacls";

bool GrantEveryoneRead(const QString& path) {
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `old` points into the memory of `descriptor`, so the descriptor must stay allocated until
    // the merge below has read it.
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t everyone[] = L"Everyone";
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = GENERIC_READ;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    grant.Trustee.ptstrName = everyone;
    PACL widened = nullptr;
    // The write runs only after a successful merge: a null list handed to it would give everyone
    // full access, not read alone.
    const bool made =
        ::SetEntriesInAclW(1, &grant, old, &widened) == ERROR_SUCCESS &&
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, widened, nullptr) == ERROR_SUCCESS;
    ::LocalFree(widened);
    ::LocalFree(descriptor);
    return made;
}
