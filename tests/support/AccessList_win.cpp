/*
 * Reads a file's access list through Win32 into plain entries, renders it as one line of text, and
 * can widen a folder's list for Everyone. The widening is judged by reading the folder back with
 * the same reader, not by the success of the calls alone. Failures come back as values, such as a
 * list whose read flag is false, and not as exceptions.
 */
#include "tests/support/AccessList.h"

#include <QDir>
#include <QStringList>
#include <array>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace {

QString SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text) == 0) {
        // The placeholder keeps an entry visible in the list even when its SID cannot be put into
        // words.
        return QStringLiteral("?");
    }
    // The system allocates the string, so it is copied before LocalFree releases it.
    const QString result = QString::fromWCharArray(text);
    ::LocalFree(text);
    return result;
}

QString AccountName(PSID sid) {
    std::array<wchar_t, 256> name{};
    // The lookup fills in a domain as well, so it needs this buffer although only the name is
    // returned.
    std::array<wchar_t, 256> domain{};
    auto nameSize = static_cast<DWORD>(name.size());
    auto domainSize = static_cast<DWORD>(domain.size());
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize,
                            &use) == 0) {
        // An unknown account, or a name too long for the buffer, gives an empty name; the SID text
        // still identifies the entry.
        return QString();
    }
    return QString::fromWCharArray(name.data());
}

bool IsCurrentUser(PSID sid) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return false;
    }
    // Windows puts the SID behind the TOKEN_USER structure in this same buffer, and User.Sid
    // points into it. The buffer must therefore last until EqualSid has run, while the token may
    // be closed earlier. A SID takes at most 68 bytes, so 512 is ample.
    std::array<BYTE, 512> buffer{};
    DWORD size = 0;
    const bool got = ::GetTokenInformation(token, TokenUser, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), &size) != 0;
    ::CloseHandle(token);
    return got && ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid) != 0;
}

} // namespace

TAccessList ReadAccessList(const QString& path) {
    TAccessList list;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // This will point into the descriptor's memory, so it is not freed by itself, and the
    // descriptor is released only after the loop.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return list;
    }
    list.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    // A null list lets everyone in, while a list with no entries lets nobody in. Both leave
    // `entries` empty, so this flag is what tells them apart.
    list.absent = dacl == nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (::GetAce(dacl, i, &raw) == 0) {
            continue;
        }
        // Every kind of entry begins with this header, so the type can be read before the rest of
        // the layout is known.
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        TAccessEntry entry;
        entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
        entry.inherited = (header->AceFlags & INHERITED_ACE) != 0;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        // The allowed and the denied entry share one layout; any other kind is named by its
        // type alone, and counts as a stranger's.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_ACE_TYPE) {
            const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
            // SidStart is only the first word of the SID, which runs on past the structure; its
            // address is the address of the SID.
            PSID sid = const_cast<DWORD*>(&ace->SidStart);
            entry.mask = ace->Mask;
            entry.sid = SidText(sid);
            entry.name = AccountName(sid);
            entry.isUser = IsCurrentUser(sid);
            entry.isSystem = ::IsWellKnownSid(sid, WinLocalSystemSid) != 0;
            entry.isAdministrators = ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0;
        } else {
            // Counted as allowing so that a search for unexpected grants will notice it. Type 5
            // gives the sid "type 5", with the mask left at 0 and the name empty.
            entry.allows = true;
            entry.sid = QStringLiteral("type %1").arg(header->AceType);
        }
        list.entries.push_back(entry);
    }
    ::LocalFree(descriptor);
    return list;
}

// A protected list with one entry reads like "list, protected; allow SYSTEM (S-1-5-18) 0x1f01ff".
// The arguments go in with a single arg call, so a percent sign in an account name is not taken
// for a placeholder.
QString TAccessList::Describe() const {
    if (!read) {
        return QStringLiteral("(unreadable)");
    }
    QStringList lines{
        QStringLiteral("%1%2").arg(absent ? QStringLiteral("no list") : QStringLiteral("list"),
                                   isProtected ? QStringLiteral(", protected") : QString())};
    for (const TAccessEntry& entry : entries) {
        lines << QStringLiteral("%1 %2 (%3) 0x%4%5%6")
                     .arg(entry.allows ? QStringLiteral("allow") : QStringLiteral("deny"),
                          entry.name, entry.sid, QString::number(entry.mask, 16),
                          entry.inherited ? QStringLiteral(" inherited") : QString(),
                          entry.inheritOnly ? QStringLiteral(" inherit-only") : QString());
    }
    return lines.join(QStringLiteral("; "));
}

bool ShareFolderWithEveryone(const QString& folder) {
    const std::wstring name = QDir::toNativeSeparators(folder).toStdWString();
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::array<BYTE, SECURITY_MAX_SID_SIZE> everyone{};
    auto size = static_cast<DWORD>(everyone.size());
    ::CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &size);
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = GENERIC_READ;
    grant.grfAccessMode = GRANT_ACCESS;
    // Both files and subfolders inherit the grant. There is no inherit-only flag, so it holds for
    // the folder itself too, which the check at the end relies on.
    grant.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // A trustee given as a SID travels in the name's field, as Win32 defines it.
    const PSID sid = everyone.data();
    grant.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL widened = nullptr;
    // SetEntriesInAclW builds a new list from the old entries plus the grant, so the existing ones
    // are kept. The old list lies inside the descriptor and must stay alive until then; the new
    // one has its own memory to free.
    const bool made = ::SetEntriesInAclW(1, &grant, old, &widened) == ERROR_SUCCESS &&
                      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION, nullptr, nullptr, widened,
                                              nullptr) == ERROR_SUCCESS;
    ::LocalFree(widened);
    ::LocalFree(descriptor);
    if (!made) {
        return false;
    }
    // The grant is kept only where the file system keeps lists that pass down.
    const TAccessList kept = ReadAccessList(folder);
    // S-1-1-0 is Everyone. An inherited entry would come from the parent folder and prove nothing
    // about this call. A list that could not be read has no entries and ends in false.
    for (const TAccessEntry& entry : kept.entries) {
        if (entry.allows && entry.sid == QStringLiteral("S-1-1-0") && !entry.inheritOnly &&
            !entry.inherited) {
            return true;
        }
    }
    return false;
}

// Wine's own ntdll exports this function and the one in Windows does not. The handle is borrowed
// from a module already loaded, so there is nothing to free.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
