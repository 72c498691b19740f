#include "tests/settings/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TTempHome::TTempHome() {
    EXPECT_TRUE(folder.isValid());
    Enter();
}

TTempHome::~TTempHome() {
    Leave();
}

QString TTempHome::SettingsPath() const {
    return folder.path() + QStringLiteral("/Documents/Orlamet/Varnel/Settings.txt");
}

QByteArray TTempHome::ReadFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void TTempHome::WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}
