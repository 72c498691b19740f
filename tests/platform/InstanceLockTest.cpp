#include "platform/InstanceLock.h"

#include "tests/support/NonRegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(InstanceLockTest, OnlyALiveHolderIsToldAsHoldingIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("profile"));
    TInstanceLock first(folder);
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.FailureText().isEmpty());
    TInstanceLock second(folder);
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(second.HeldByOther());
    EXPECT_TRUE(second.FailureText().isEmpty());
    EXPECT_TRUE(second.Holder().contains(QString::number(QCoreApplication::applicationPid())));
}

// The lock file as a FIFO (QLockFile would read it, waiting for a writer for ever), a device or
// a folder, and the profile's folder as no folder: the lock is not made, and that is told as
// what is there, never as another process holding the profile.
TEST(InstanceLockTest, ALockThatCannotBeMadeSaysWhyAndIsNotHeldByAnother) {
    for (const TNonRegularFile kind : allNonRegularFiles) {
        if (kind == TNonRegularFile::Huge) {
            continue; // a regular file: an old lock, read as QLockFile reads one
        }
        for (const bool asFolder : {false, true}) {
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            const QString folder = home.filePath(QStringLiteral("profile"));
            const QString path = asFolder ? folder : folder + QStringLiteral("/.lock");
            if (!asFolder) {
                ASSERT_TRUE(QDir().mkpath(folder));
            }
            if (asFolder &&
                (kind == TNonRegularFile::Directory || kind == TNonRegularFile::LinkToDirectory)) {
                continue; // a folder is what it should be
            }
            if (!MakeNonRegularFile(kind, path)) {
                continue; // this system has no such thing
            }
            const QString before = Fingerprint(path);
            TInstanceLock lock(folder);
            EXPECT_FALSE(lock.TryLock()) << NonRegularFileName(kind);
            EXPECT_FALSE(lock.HeldByOther()) << NonRegularFileName(kind);
            const QString text = lock.FailureText();
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
            EXPECT_TRUE(text.contains(asFolder ? QStringLiteral("а не папка")
                                               : QStringLiteral("а не файл")))
                << text.toStdString();
            EXPECT_EQ(Fingerprint(path), before) << NonRegularFileName(kind);
        }
    }
}

} // namespace
