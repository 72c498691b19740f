#include "platform/Documents.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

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

} // namespace
