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

} // namespace
