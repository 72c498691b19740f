#include "platform/OwnerOnlyFile.h"

#include "platform/LongPath_win.h"

#include <QDir>
#include <array>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace {

// Any right that reads the file's contents, directly or through a generic right.
constexpr ACCESS_MASK readRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;

// The local system and the administrators may read anything anyway; they are no exposure.
bool IsSystemOrAdministrators(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) != 0 ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0;
}

// The SID of the user this process runs as, in `buffer`.
PSID CurrentUser(std::vector<BYTE>& buffer) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return nullptr;
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.assign(size, 0);
    const bool got =
        size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    ::CloseHandle(token);
    return got ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

} // namespace

bool TOwnerOnlyFile::OthersMayRead(const QString& path) {
    const std::wstring name = LongPathName(path);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        // Unknown is exposed: the password is not used on a guess.
        return true;
    }
    // No access list at all lets everyone in.
    bool exposed = dacl == nullptr;
    for (DWORD i = 0; !exposed && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(dacl, i, &entry) == 0) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & readRights) == 0 || (owner != nullptr && ::EqualSid(sid, owner)) ||
            IsSystemOrAdministrators(sid)) {
            continue;
        }
        exposed = true;
    }
    ::LocalFree(descriptor);
    return exposed;
}

namespace {

// The user, the system and the administrators, nobody else; null when it cannot be made. The
// caller frees it with LocalFree.
PACL OwnerOnlyList() {
    std::vector<BYTE> userBuffer;
    PSID user = CurrentUser(userBuffer);
    std::array<BYTE, SECURITY_MAX_SID_SIZE> systemSid{};
    std::array<BYTE, SECURITY_MAX_SID_SIZE> adminSid{};
    DWORD systemSize = systemSid.size();
    DWORD adminSize = adminSid.size();
    if (user == nullptr ||
        ::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid.data(), &systemSize) == 0 ||
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid.data(), &adminSize) ==
            0) {
        return nullptr;
    }
    std::array<EXPLICIT_ACCESSW, 3> grants{};
    const std::array<PSID, 3> sids{user, systemSid.data(), adminSid.data()};
    for (std::size_t i = 0; i < grants.size(); ++i) {
        grants[i].grfAccessPermissions = GENERIC_ALL;
        grants[i].grfAccessMode = SET_ACCESS;
        grants[i].grfInheritance = NO_INHERITANCE;
        grants[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        grants[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
    }
    PACL list = nullptr;
    return ::SetEntriesInAclW(static_cast<ULONG>(grants.size()), grants.data(), nullptr, &list) ==
                   ERROR_SUCCESS
               ? list
               : nullptr;
}

// Creates `name`, which must not be there yet, with `list` as its whole access, nothing
// inherited from the folder (SE_DACL_PROTECTED), and `bytes`. The list goes in with the creation
// and is never set again afterwards: a list set on a file already made is merged by wine with
// what the folder hands down (there a folder that Everyone may read left Everyone on the file).
bool CreateWithList(const std::wstring& name, PACL list, const QByteArray& bytes) {
    SECURITY_DESCRIPTOR descriptor{};
    if (::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) == 0 ||
        ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD put = 0;
    const bool written = ::WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()),
                                     &put, nullptr) != 0 &&
                         put == static_cast<DWORD>(bytes.size()) && ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    if (!written) {
        ::DeleteFileW(name.c_str());
    }
    return written;
}

// `path` made anew beside itself and moved over the old file: a file replaced in place would keep
// the access it had, and a move on one volume keeps the new file's own. A failure midway leaves
// the old password as it was.
bool WriteWithList(const QString& path, PACL list, const QByteArray& bytes) {
    const std::wstring name = LongPathName(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring fresh = name + L".new" + std::to_wstring(::GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(attempt);
        if (!CreateWithList(fresh, list, bytes)) {
            // A name left by a writer that died is passed over, not taken.
            if (::GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return false;
        }
        if (::MoveFileExW(fresh.c_str(), name.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            ::DeleteFileW(fresh.c_str());
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

bool TOwnerOnlyFile::Write(const QString& path, const QByteArray& bytes) {
    const PACL list = OwnerOnlyList();
    if (list == nullptr) {
        return false;
    }
    const bool written = WriteWithList(path, list, bytes);
    ::LocalFree(list);
    return written;
}

QString TOwnerOnlyFile::MendCommand(const QString& path) {
    return QStringLiteral("icacls \"%1\" /inheritance:r /grant:r \"%USERNAME%:F\"")
        .arg(QDir::toNativeSeparators(path));
}
