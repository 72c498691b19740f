#include "platform/NamedFile.h"
#include "platform/OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

// The password file's access list on Windows, made and judged through the system's own calls:
// what the file gets lets nobody else read it, and a grant to Everyone added by another road
// is seen.
namespace {

// Adds a read grant for Everyone to the file's access list, as a careless copy would.
bool GrantEveryoneRead(const QString& path) {
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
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
    const bool made =
        ::SetEntriesInAclW(1, &grant, old, &widened) == ERROR_SUCCESS &&
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, widened, nullptr) == ERROR_SUCCESS;
    ::LocalFree(widened);
    ::LocalFree(descriptor);
    return made;
}

TEST(OwnerOnlyFileWinTest, AFileWrittenSoIsTheOwnersAloneAndAWiderGrantIsSeen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mqtt-password"));
    ASSERT_TRUE(TOwnerOnlyFile::Write(path, QByteArrayLiteral("secret\n")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("secret\n"));
    file.close();
    EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(path));
    EXPECT_FALSE(TNamedFile::Read(path, TNamedFile::passwordLimit).othersMayRead);

    if (!GrantEveryoneRead(path)) {
        GTEST_SKIP() << "this file system keeps no access list for the test to widen";
    }
    EXPECT_TRUE(TOwnerOnlyFile::OthersMayRead(path));
    EXPECT_TRUE(TNamedFile::Read(path, TNamedFile::passwordLimit).othersMayRead);
    // Written again, the file is the owner's alone once more.
    ASSERT_TRUE(TOwnerOnlyFile::Write(path, QByteArrayLiteral("other\n")));
    EXPECT_FALSE(TOwnerOnlyFile::OthersMayRead(path));
}

TEST(OwnerOnlyFileWinTest, TheMendingCommandIsIcaclsOnTheFile) {
    EXPECT_EQ(TOwnerOnlyFile::MendCommand(QStringLiteral("C:/Users/anna/Documents/mqtt.txt")),
              QStringLiteral("icacls \"C:\\Users\\anna\\Documents\\mqtt.txt\" /inheritance:r "
                             "/grant:r \"%USERNAME%:F\""));
}

} // namespace
