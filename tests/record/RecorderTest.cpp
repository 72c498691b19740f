#include "record/Recorder.h"
#include "platform/Exception.h"
#include "platform/RecordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The 123 milliseconds show that file names stop at whole seconds: the names below end in
// 10-42-05.
const QDateTime start(QDate(2026, 12, 17), QTime(10, 42, 5, 123));

// A file that cannot be opened gives the same empty array as an empty file, so a missing file
// shows up as a failed comparison.
QByteArray Contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The reports the writer queued to this thread.
void Deliver(TRecorder& recorder) {
    // The wait has to come first: events processed before the writer is done would leave its last
    // reports in the queue, and the spies would miss them.
    recorder.WaitUntilWritten();
    QCoreApplication::processEvents();
}

TEST(Recorder, CreatesTheWholeFolderChainAndNamesFilesByTheStartTime) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Documents/Orlamet/Varnel/Записи");
    std::vector<std::unique_ptr<TRecorder>> recorders;
    recorders.reserve(3);
    // All three share one start time and stay alive together, so the second and third have to take
    // the suffixes _2 and _3.
    for (int i = 0; i < 3; ++i) {
        recorders.push_back(TRecorder::Create(folder, start, QByteArrayLiteral("h\r\n")));
    }
    EXPECT_EQ(recorders[0]->Path(), folder + QStringLiteral("/2026-12-17_10-42-05.csv"));
    EXPECT_EQ(recorders[1]->Path(), folder + QStringLiteral("/2026-12-17_10-42-05_2.csv"));
    EXPECT_EQ(recorders[2]->Path(), folder + QStringLiteral("/2026-12-17_10-42-05_3.csv"));
    // Destroying the recorders finishes their files, so the header can be read without Deliver.
    recorders.clear();
    // A name already taken is never written over.
    EXPECT_EQ(Contents(folder + QStringLiteral("/2026-12-17_10-42-05.csv")), "h\r\n");
}

TEST(Recorder, WritesTheHeaderThenEachRowAndCountsTheRows) {
    QTemporaryDir dir;
    auto recorder = TRecorder::Create(dir.path(), start, QByteArrayLiteral("header\r\n"));
    QSignalSpy counts(recorder.get(), &TRecorder::RowsWrittenChanged);
    for (int i = 1; i <= 3; ++i) {
        recorder->Append(QByteArray::number(i) + "\r\n");
        // Delivering after each row makes the count step 1, 2, 3 with one signal each, which the
        // spy's total of 3 relies on.
        Deliver(*recorder);
        // Each row is on the disk before the next one comes.
        EXPECT_EQ(Contents(recorder->Path()).count('\n'), i + 1);
        EXPECT_EQ(recorder->RowsWritten(), i);
    }
    // The path is copied because the recorder is gone when the file is read.
    const QString path = recorder->Path();
    recorder.reset();
    EXPECT_EQ(Contents(path), "header\r\n1\r\n2\r\n3\r\n");
    EXPECT_EQ(counts.size(), 3);
}

TEST(Recorder, CloseWritesWhatIsQueued) {
    QTemporaryDir dir;
    auto recorder = TRecorder::Create(dir.path(), start, QByteArrayLiteral("h\n"));
    for (int i = 0; i < 100; ++i) {
        recorder->Append(QByteArrayLiteral("row\n"));
    }
    const QString path = recorder->Path();
    recorder->Close();
    // One header and 100 rows make 101 line ends, though nothing waited for the writer before
    // Close.
    EXPECT_EQ(Contents(path).count('\n'), 101);
    // Rows after closing go nowhere and fail nothing.
    recorder->Append(QByteArrayLiteral("late\n"));
    EXPECT_EQ(Contents(path).count('\n'), 101);
}

TEST(Recorder, AFileThatCannotBeCreatedIsNamedWithItsReason) {
    QTemporaryDir dir;
    // A file where the folder should be.
    QFile blocker(dir.path() + QStringLiteral("/Записи"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        TRecorder::Create(blocker.fileName(), start, QByteArrayLiteral("h\n"));
        FAIL() << "no failure";
    } catch (const TException& error) {
        // Said as what is there, not as a folder that is missing.
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Запись не начата: не удалось создать файл в %1: это файл, а "
                                 "не папка.")
                      .arg(QDir::toNativeSeparators(blocker.fileName())));
    }
}

TEST(Recorder, AFullDeviceFailsOnceWithTheFileAndTheReason) {
    int error = 0;
    auto full = TRecordFile::OpenExisting(QStringLiteral("/dev/full"), error);
    if (!full) {
        GTEST_SKIP() << "no /dev/full";
    }
    TRecorder recorder(std::move(full), QStringLiteral("/dev/full"),
                       QByteArrayLiteral("header\r\n"));
    QSignalSpy failures(&recorder, &TRecorder::Failed);
    for (int i = 0; i < 5; ++i) {
        recorder.Append(QByteArrayLiteral("row\r\n"));
        Deliver(recorder);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][0].toString(),
              QStringLiteral(
                  "Запись остановлена: не удалось записать файл /dev/full: на диске нет места."));
    EXPECT_EQ(recorder.RowsWritten(), 0);
}

TEST(Recorder, AFileWhoseFolderWasRemovedFailsInsteadOfWritingIntoNothing) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Записи");
    auto recorder = TRecorder::Create(folder, start, QByteArrayLiteral("h\n"));
    QSignalSpy failures(recorder.get(), &TRecorder::Failed);
    recorder->Append(QByteArrayLiteral("1\n"));
    Deliver(*recorder);
    EXPECT_TRUE(failures.isEmpty());
    // Linux lets a process go on writing to an open file whose name is gone, so a plain write
    // would succeed and the rows would vanish unseen. The recorder has to notice the removal
    // itself.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    recorder->Append(QByteArrayLiteral("2\n"));
    // Two rows follow the removal, yet one failure is reported and the count stays at the single
    // row stored before it.
    recorder->Append(QByteArrayLiteral("3\n"));
    Deliver(*recorder);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0][0].toString().contains(QStringLiteral("удалены")));
    EXPECT_EQ(recorder->RowsWritten(), 1);
}

struct TReasonCase {
    int error;
    const char* text;
};

TEST(Recorder, ReasonsAreTheUsersWords) {
    const TReasonCase cases[] = {
        {ENOSPC, "на диске нет места"}, {EDQUOT, "превышена дисковая квота"},
        {EACCES, "нет прав на запись"}, {EROFS, "диск доступен только для чтения"},
        {EIO, "ошибка ввода-вывода"},   {EFBIG, "файл слишком велик"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRecorder::Reason(c.error), QString::fromUtf8(c.text));
    }
    // EBADF has no wording of its own here, so the text falls back to the number, 9 on Linux, with
    // more detail in brackets.
    EXPECT_TRUE(TRecorder::Reason(EBADF).startsWith(QStringLiteral("ошибка 9 (")));
}

// A file that takes only so many bytes, as a full disk does: the process's file size limit,
// which ends a write part way and refuses the next with EFBIG, its signal ignored. Put back at
// the end of the test.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &signalBefore);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::sigaction(SIGXFSZ, &signalBefore, nullptr);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool set = false;

private:
    rlimit before = {};
    struct sigaction signalBefore = {};
};

QByteArray Row(int i) {
    return QByteArrayLiteral("row ") + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
}

// A burst of rows that the disk takes only in part: the rows written before the refusal are
// counted and stay, and the part of the next is cut off again.
TEST(Recorder, ABatchRefusedPartWayCountsTheRowsItWroteAndEndsOnAWholeRow) {
    const QByteArray header("header\r\n");
    constexpr int fitting = 100;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    bool taken = false;
    int error = 0;
    std::unique_ptr<TRecordFile> file = TRecordFile::CreateNew(path, taken, error);
    ASSERT_NE(file, nullptr) << error;
    QByteArray expected = header;
    for (int i = 0; i < fitting; ++i) {
        expected += Row(i);
    }
    {
        const TFileSizeLimit limit(static_cast<rlim_t>(expected.size() + 5));
        ASSERT_TRUE(limit.set);
        TRecorder recorder(std::move(file), path, header);
        QSignalSpy failed(&recorder, &TRecorder::Failed);
        QSignalSpy counted(&recorder, &TRecorder::RowsWrittenChanged);
        for (int i = 0; i < 3 * fitting; ++i) {
            recorder.Append(Row(i));
        }
        Deliver(recorder);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(
            failed[0][0].toString(),
            QStringLiteral("Запись остановлена: не удалось записать файл %1: файл слишком велик.")
                .arg(path));
        ASSERT_FALSE(counted.isEmpty());
        EXPECT_EQ(counted.last()[0].toLongLong(), fitting);
        EXPECT_EQ(recorder.RowsWritten(), fitting);
        recorder.Close();
        EXPECT_EQ(recorder.RowsOnDisk(), fitting);
    }
    EXPECT_EQ(Contents(path), expected);
}

// A part that cannot be cut off again, on a memory file sealed against shrinking: the file ends
// on it, and the one message says so. Its first write, the header, is the one cut short, so that
// no sync comes before (a memory file has no name in a folder, which a sync takes for a file
// removed).
TEST(Recorder, APartThatCannotBeCutOffIsSaid) {
    const int memory = ::memfd_create("record", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (memory < 0 || ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        GTEST_SKIP() << "no sealed memory file here: " << std::strerror(errno);
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(memory);
    int error = 0;
    std::unique_ptr<TRecordFile> file = TRecordFile::OpenExisting(path, error);
    ASSERT_NE(file, nullptr) << error;
    const QByteArray header("header of the record\r\n");
    {
        const TFileSizeLimit limit(static_cast<rlim_t>(header.size() - 3));
        ASSERT_TRUE(limit.set);
        TRecorder recorder(std::move(file), path, header);
        QSignalSpy failed(&recorder, &TRecorder::Failed);
        recorder.Append(Row(0));
        Deliver(recorder);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0][0].toString(),
                  QStringLiteral("Запись остановлена: не удалось записать файл %1: файл слишком "
                                 "велик. Последняя строка файла оборвана: отрезать её не удалось "
                                 "(нет прав на запись).")
                      .arg(path));
        recorder.Close();
        EXPECT_EQ(recorder.RowsOnDisk(), 0);
    }
    QFile sealed(path);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    EXPECT_EQ(sealed.readAll(), header.left(header.size() - 3));
    ::close(memory);
}

} // namespace
