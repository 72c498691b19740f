#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "settings/ConfigController.h"

#include "tests/settings/TempHome.h"
#include "tests/support/NonRegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::string Name(const testing::TestParamInfo<TNonRegularFile>& info) {
    return NonRegularFileName(info.param);
}

std::unique_ptr<TConfigController> NewStore(const QString& programName) {
    return std::make_unique<TConfigController>(QStringLiteral("/Orlamet"), programName,
                                               QStringLiteral("/Settings.txt"));
}

// Settings.txt as anything but a file: a FIFO would block the first read for good, a link to
// /dev/zero be read until memory ran out, and a write would rename a file over the FIFO or the
// link. Every read gives its default, every write is refused, the store says once what the file
// is, and nothing there, nor what a link leads to, is changed.
class NonRegularSettingsFileTest : public testing::TestWithParam<TNonRegularFile> {};

TEST_P(NonRegularSettingsFileTest, IsReadAsDefaultsNeverWrittenAndToldOnce) {
    TTempHome home;
    const QString path = home.SettingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    if (!MakeNonRegularFile(GetParam(), path)) {
        GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
    }
    const QString target = path + QStringLiteral(".target");
    const QString before = Fingerprint(path);
    const QString targetBefore = Fingerprint(target);

    const auto store = NewStore(QStringLiteral("/Varnel"));
    EXPECT_EQ(
        store->ReadKey(QStringLiteral("Main"), QStringLiteral("Port"), QStringLiteral("<default>")),
        QStringLiteral("<default>"));
    EXPECT_EQ(store->ReadRate(QStringLiteral("Main")), QStringLiteral("9600"));
    EXPECT_THROW(store->Ini().WriteString(QStringLiteral("Main"), QStringLiteral("Port"),
                                          QStringLiteral("/dev/ttyUSB0")),
                 TException);
    store->WritePort(QStringLiteral("Main"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_THROW(store->WriteArray(QStringLiteral("Parameters"), QStringLiteral("Modes"),
                                   {QStringLiteral("U")}),
                 TException);

    const QString problem = store->ProblemText();
    EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(path))) << problem.toStdString();
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Файл настроек "))) << problem.toStdString();
    EXPECT_EQ(Fingerprint(path), before);
    EXPECT_EQ(Fingerprint(target), targetBefore);
    QStringList expected{QStringLiteral("Settings.txt")};
    if (GetParam() == TNonRegularFile::LinkToFifo ||
        GetParam() == TNonRegularFile::LinkToDirectory) {
        expected.append(QStringLiteral("Settings.txt.target"));
    }
    EXPECT_EQ(QDir(QFileInfo(path).path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::Name),
              expected)
        << "no temporary file is left beside it";
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularSettingsFileTest, testing::ValuesIn(allNonRegularFiles),
                         Name);

// The profile's folder itself as a file, a device or a FIFO: nothing can be kept in it.
class NonRegularProfileFolderTest : public testing::TestWithParam<TNonRegularFile> {};

TEST_P(NonRegularProfileFolderTest, IsToldAsNoFolder) {
    TTempHome home;
    const QString profiles = home.Path() + QStringLiteral("/Documents/Orlamet/Varnel/Профили");
    ASSERT_TRUE(QDir().mkpath(profiles));
    const QString folder = profiles + QStringLiteral("/bench");
    if (!MakeNonRegularFile(GetParam(), folder)) {
        GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam());
    }
    const QString before = Fingerprint(folder);
    const auto store = NewStore(QStringLiteral("/Varnel/Профили/bench"));
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QString());
    store->WritePort(QStringLiteral("Main"), QStringLiteral("/dev/ttyUSB0"));
    const QString problem = store->ProblemText();
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Папка настроек ") +
                                   QDir::toNativeSeparators(folder) + QStringLiteral(" ")))
        << problem.toStdString();
    EXPECT_EQ(Fingerprint(folder), before);
}

// A folder, or a link to one, is what the profile's folder should be.
INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularProfileFolderTest,
                         testing::Values(TNonRegularFile::Fifo, TNonRegularFile::LinkToZero,
                                         TNonRegularFile::LinkToNull, TNonRegularFile::LinkToFifo,
                                         TNonRegularFile::Huge),
                         Name);

TEST(NonRegularSettingsTest, AnOrdinaryStoreHasNoProblemAndAMissingFileIsNone) {
    TTempHome home;
    const auto store = NewStore(QStringLiteral("/Varnel"));
    EXPECT_EQ(store->ProblemText(), QString());
    store->WritePort(QStringLiteral("Main"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(store->ProblemText(), QString());
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QStringLiteral("/dev/ttyUSB0"));
}

// A link to a real settings file elsewhere (a synced folder) is still read and written
// through, as before.
TEST(NonRegularSettingsTest, ALinkToARegularFileIsReadAndWrittenThrough) {
    TTempHome home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString real = elsewhere.filePath(QStringLiteral("Settings.txt"));
    TTempHome::WriteFile(real, "[Main]\nPort=/dev/ttyS3\n");
    const QString path = home.SettingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // On Windows QFile::link makes a shell shortcut, a file of its own that no file call
    // follows: there the settings would be that file's bytes, which is no link to read through.
    if (!QFile::link(real, path) || !QFileInfo(path).isSymbolicLink()) {
        GTEST_SKIP() << "no symbolic links here (QFile::link made no symbolic link)";
    }
    const auto store = NewStore(QStringLiteral("/Varnel"));
    EXPECT_EQ(store->ProblemText(), QString());
    EXPECT_EQ(store->ReadPort(QStringLiteral("Main")), QStringLiteral("/dev/ttyS3"));
    store->WritePort(QStringLiteral("Main"), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(TTempHome::ReadFile(real), QByteArray("[Main]\nPort=/dev/ttyUSB1\n"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

} // namespace
