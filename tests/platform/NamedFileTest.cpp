#include "platform/NamedFile.h"

#include "tests/support/NonRegularFile.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

using TKind = TNamedFile::TKind;

struct TNonRegularCase {
    TNonRegularFile file;
    TKind kind;     // what Read, Kind and Open find there
    TKind openKind; // what Open finds: a record has no bound, so a huge file opens
};

void PrintTo(const TNonRegularCase& c, std::ostream* os) {
    *os << NonRegularFileName(c.file);
}

const TNonRegularCase nonRegularCases[] = {
    {TNonRegularFile::Fifo, TKind::Fifo, TKind::Fifo},
    {TNonRegularFile::LinkToZero, TKind::Device, TKind::Device},
    {TNonRegularFile::LinkToNull, TKind::Device, TKind::Device},
    {TNonRegularFile::Directory, TKind::Directory, TKind::Directory},
    {TNonRegularFile::LinkToFifo, TKind::Fifo, TKind::Fifo},
    {TNonRegularFile::LinkToDirectory, TKind::Directory, TKind::Directory},
    {TNonRegularFile::Huge, TKind::TooLarge, TKind::Regular},
};

class NamedFileNonRegularTest : public testing::TestWithParam<TNonRegularCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("named"));
        if (!MakeNonRegularFile(GetParam().file, path)) {
            GTEST_SKIP() << "this system has no " << NonRegularFileName(GetParam().file);
        }
    }

    QTemporaryDir folder;
    QString path;
};

// A FIFO nobody writes to would hold a plain open for ever, and /dev/zero a read: either would
// hang this test until its time-out, which is the failure it catches. Nothing at the path is
// changed by looking.
TEST_P(NamedFileNonRegularTest, IsRefusedAsWhatItIsWithoutWaiting) {
    const TNonRegularCase& c = GetParam();
    const QString before = Fingerprint(path);

    const TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::settingsLimit);
    EXPECT_EQ(content.kind, c.kind);
    EXPECT_TRUE(content.bytes.isEmpty());
    EXPECT_EQ(TNamedFile::Kind(path, TNamedFile::settingsLimit), c.kind);

    QFile file;
    EXPECT_EQ(TNamedFile::Open(file, path), c.openKind);
    EXPECT_EQ(file.isOpen(), c.openKind == TKind::Regular);
    file.close();

    EXPECT_FALSE(TNamedFile::Problem(path, TNamedFile::settingsLimit).isEmpty());
    EXPECT_EQ(Fingerprint(path), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NamedFileNonRegularTest, testing::ValuesIn(nonRegularCases),
                         [](const testing::TestParamInfo<TNonRegularCase>& info) {
                             return std::string(NonRegularFileName(info.param.file));
                         });

TEST(NamedFileTest, ARegularFileIsReadWholeUpToItsBoundAndNoFurther) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct TCase {
        qint64 size;
        qint64 limit;
        TKind kind;
    };
    const TCase cases[] = {
        {0, 4096, TKind::Regular},
        {4096, 4096, TKind::Regular},
        {4097, 4096, TKind::TooLarge},
        {(qint64{1} << 20), TNamedFile::settingsLimit, TKind::Regular},
        {(qint64{1} << 20) + 1, TNamedFile::settingsLimit, TKind::TooLarge},
    };
    for (const TCase& c : cases) {
        const QString path = folder.filePath(QStringLiteral("file-%1").arg(c.size));
        QByteArray bytes(c.size, '\0');
        for (qint64 i = 0; i < c.size; ++i) {
            bytes[i] = static_cast<char>('a' + i % 26);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), c.size);
        file.close();
        const TNamedFile::TContent content = TNamedFile::Read(path, c.limit);
        EXPECT_EQ(content.kind, c.kind) << c.size;
        EXPECT_EQ(content.bytes, c.kind == TKind::Regular ? bytes : QByteArray()) << c.size;
        EXPECT_EQ(TNamedFile::Problem(path, c.limit).isEmpty(), c.kind == TKind::Regular);
        QFile opened;
        ASSERT_EQ(TNamedFile::Open(opened, path), TKind::Regular);
        EXPECT_EQ(opened.readAll(), bytes);
    }
}

// A regular file may hold more than fstat said: one that grew since, or a kernel's file, which
// says 0. It is read to its end all the same, within the bound.
TEST(NamedFileTest, AFileLargerThanItsStatedSizeIsReadWholeWithinTheBound) {
    const QString path = QStringLiteral("/proc/self/status");
    if (TNamedFile::Kind(path) != TKind::Regular) {
        GTEST_SKIP() << "no /proc here";
    }
    const TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::settingsLimit);
    ASSERT_EQ(content.kind, TKind::Regular);
    EXPECT_TRUE(content.bytes.startsWith("Name:")) << content.bytes.left(40).toStdString();
    EXPECT_TRUE(content.bytes.contains("VmRSS:"));
    EXPECT_EQ(TNamedFile::Read(path, 16).kind, TKind::TooLarge);
}

TEST(NamedFileTest, AMissingFileIsMissingAndAFolderIsAFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("none"));
    EXPECT_EQ(TNamedFile::Read(missing, 10).kind, TKind::Missing);
    EXPECT_EQ(TNamedFile::Kind(missing), TKind::Missing);
    EXPECT_EQ(TNamedFile::Kind(missing + QStringLiteral("/below")), TKind::Missing);
    EXPECT_EQ(TNamedFile::FolderKind(folder.path()), TKind::Directory);
    EXPECT_TRUE(TNamedFile::WhyNotFolder(TKind::Directory).isEmpty());
}

// Each kind says something of its own: a message that read the same for a folder and a FIFO
// would tell the user nothing.
TEST(NamedFileTest, EveryKindButARegularFileHasAClauseOfItsOwn) {
    const TKind kinds[] = {TKind::Missing,   TKind::NoAccess, TKind::Directory,
                           TKind::Fifo,      TKind::Device,   TKind::Socket,
                           TKind::OtherKind, TKind::TooLarge, TKind::Unreadable};
    QSet<QString> seen;
    for (const TKind kind : kinds) {
        const QString why = TNamedFile::Why(kind, TNamedFile::passwordLimit);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(seen.contains(why)) << why.toStdString();
        seen.insert(why);
    }
    EXPECT_TRUE(TNamedFile::Why(TKind::Regular).isEmpty());
    EXPECT_EQ(TNamedFile::Why(TKind::TooLarge, TNamedFile::passwordLimit),
              QStringLiteral("он больше 4 КБ"));
    EXPECT_EQ(TNamedFile::Why(TKind::TooLarge, TNamedFile::settingsLimit),
              QStringLiteral("он больше 1 МБ"));
}

} // namespace
