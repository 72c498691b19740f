/*
 * Judges the mode by the system's own calls: stat shows what Write left on the disk, and chmod
 * sets the modes that Read then has to accept or refuse.
 */
#include "publish/MqttPasswordFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The password file's mode on Linux: 600 whatever the umask, and any bit for the group or others
// refused.
namespace {

// Its reading back is MqttPasswordFileTest's, on both systems.
TEST(MqttPasswordFileModeTest, WritesMode600WhateverTheUmask) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mqtt-password"));
    // A umask of 0 takes no bits away, so the 600 found below can come only from Write itself.
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(TMqttPasswordFile::Write(path, "s3cret pass"));
    ::umask(previous);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // st_mode carries the file's type as well; the mask leaves the nine permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(MqttPasswordFileModeTest, AnyBitForGroupOrOthersIsRefusedAsSshRefusesAKey) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mqtt-password"));
    ASSERT_TRUE(TMqttPasswordFile::Write(path, "s3cret"));
    // 0400 passes, as the owner need not be able to write. 0610 and 0601 let nobody else read and
    // are refused all the same.
    const std::pair<mode_t, TMqttPasswordFile::TProblem> cases[] = {
        {0600, TMqttPasswordFile::TProblem::None},    {0400, TMqttPasswordFile::TProblem::None},
        {0640, TMqttPasswordFile::TProblem::Exposed}, {0604, TMqttPasswordFile::TProblem::Exposed},
        {0610, TMqttPasswordFile::TProblem::Exposed}, {0601, TMqttPasswordFile::TProblem::Exposed},
        {0644, TMqttPasswordFile::TProblem::Exposed},
    };
    for (const auto& [mode, problem] : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        const TMqttPasswordFile::TResult result = TMqttPasswordFile::Read(path);
        EXPECT_EQ(result.problem, problem) << std::oct << mode;
        // A refused file hands over no password beside its problem.
        EXPECT_EQ(result.password.isEmpty(), problem != TMqttPasswordFile::TProblem::None);
    }
}

} // namespace
