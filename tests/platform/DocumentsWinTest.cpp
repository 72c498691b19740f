#include "platform/Documents.h"

#include "tests/settings/TempHome.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <string>

#include <windows.h>

namespace {

// The shell's Documents folder as the registry keeps it (TempHome_win.cpp says why there); the
// home puts the old value back.
void NameDocuments(const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER,
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User "
                                L"Shell Folders",
                                L"Personal", REG_EXPAND_SZ, value.c_str(), bytes),
              ERROR_SUCCESS);
}

// Qt asks the shell by the newer known-folder call; ours asks by CSIDL_PERSONAL. Both name the
// one Documents folder, wherever the user moved it.
TEST(DocumentsWinTest, IsTheShellsDocumentsFolderWithQtsSeparators) {
    const QString path = TDocuments::Path();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.compare(QDir::cleanPath(
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
                           Qt::CaseInsensitive),
              0)
        << path.toStdString();
    EXPECT_FALSE(path.contains(u'\\')) << path.toStdString();
    EXPECT_FALSE(path.endsWith(u'/')) << path.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
}

// The demo's own home, named in the environment, in Windows' separators or Qt's, with or without
// a trailing one; an empty variable is no home and leaves the shell's folder.
TEST(DocumentsWinTest, TheDemosHomeFromTheEnvironmentWinsOnlyWhenSet) {
    const QString shells = TDocuments::Path();
    const struct {
        const char* value;
        QString expected;
    } cases[] = {
        {"C:\\Users\\u\\AppData\\Local\\Varnel\\Demo\\Documents\\",
         QStringLiteral("C:/Users/u/AppData/Local/Varnel/Demo/Documents")},
        {"D:/Demo/Documents", QStringLiteral("D:/Demo/Documents")},
        {"C:\\", QStringLiteral("C:/")},
        {"", shells},
    };
    for (const auto& c : cases) {
        qputenv("VARNEL_DOCUMENTS_DIR", c.value);
        EXPECT_EQ(TDocuments::Path(), c.expected) << c.value;
    }
    qunsetenv("VARNEL_DOCUMENTS_DIR");
    EXPECT_EQ(TDocuments::Path(), shells);
}

// The folder the user moved Documents to may not be there yet (a folder not made, a drive not
// in): the shell still names it, and the store makes it, as on Linux; the old call said nothing
// for it, and the settings went to the root of the drive. A shell that names nothing, or no full
// path, leaves no folder and says why.
TEST(DocumentsWinTest, TheShellsFolderIsNamedWhereverItIsAndNeverAsARelativeOne) {
    TTempHome home;
    const QString notThere = home.Path() + QStringLiteral("/Not/There/Documents");
    const struct {
        std::wstring value;
        QString path;
        QString why; // within the clause that says why there is no folder
    } cases[] = {
        {QDir::toNativeSeparators(notThere).toStdWString(), notThere, QString()},
        {L"", QString(), QStringLiteral("«»")},
        {L"Documents", QString(), QStringLiteral("«Documents»")},
        {L"\\Documents", QString(), QStringLiteral("«\\Documents»")},
    };
    for (const auto& c : cases) {
        NameDocuments(c.value);
        const TDocuments::TFolder found = TDocuments::Find();
        EXPECT_EQ(found.path, c.path) << c.value;
        if (c.why.isEmpty()) {
            EXPECT_TRUE(found.why.isEmpty()) << found.why.toStdString();
        } else {
            EXPECT_TRUE(found.why.contains(c.why)) << found.why.toStdString();
        }
    }
}

// The demo's home from the environment is held to the same rule.
TEST(DocumentsWinTest, ARelativeDemoHomeIsNoFolder) {
    qputenv("VARNEL_DOCUMENTS_DIR", "Demo\\Documents");
    const TDocuments::TFolder found = TDocuments::Find();
    qunsetenv("VARNEL_DOCUMENTS_DIR");
    EXPECT_TRUE(found.path.isEmpty()) << found.path.toStdString();
    EXPECT_TRUE(found.why.contains(QStringLiteral("VARNEL_DOCUMENTS_DIR")))
        << found.why.toStdString();
}

} // namespace
