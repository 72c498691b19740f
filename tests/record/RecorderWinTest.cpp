#include "platform/Exception.h"
#include "platform/RecordFile.h"
#include "record/Recorder.h"
#include "tests/support/NonRegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The record on Windows: the file made new beside any of the same name, each row on the disk
// before the next, Windows' own errors in the user's words.
namespace {

const QDateTime start(QDate(2026, 12, 17), QTime(10, 42, 5));

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(RecorderWin, RowsReachTheFileInOrderAndATakenNameGetsTheNext) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Записи");
    auto first = TRecorder::Create(folder, start, QByteArrayLiteral("h\r\n"));
    auto second = TRecorder::Create(folder, start, QByteArrayLiteral("h\r\n"));
    EXPECT_EQ(second->Path(), folder + QStringLiteral("/2026-12-17_10-42-05_2.csv"));
    for (int i = 0; i < 20; ++i) {
        first->Append(QByteArray::number(i) + QByteArrayLiteral(";1,5\r\n"));
    }
    first->WaitUntilWritten();
    // Read while the writer still holds it, as the panel's record window does.
    const QByteArray text = Contents(first->Path());
    EXPECT_TRUE(text.startsWith("h\r\n0;1,5\r\n1;1,5\r\n"));
    EXPECT_EQ(text.count('\n'), 21);
    first->Close();
    second->Close();
    EXPECT_EQ(Contents(second->Path()), QByteArray("h\r\n"));
}

TEST(RecorderWin, AFileThatIsThereIsNeverOpenedAsNew) {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("taken.csv"));
    {
        QFile taken(path);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("kept");
    }
    bool nameTaken = false;
    int error = 0;
    EXPECT_EQ(TRecordFile::CreateNew(path, nameTaken, error), nullptr);
    EXPECT_TRUE(nameTaken);
    EXPECT_EQ(Contents(path), QByteArray("kept"));
    EXPECT_EQ(
        TRecordFile::CreateNew(home.filePath(QStringLiteral("no/folder.csv")), nameTaken, error),
        nullptr);
    EXPECT_FALSE(nameTaken);
    EXPECT_EQ(TRecorder::Reason(error), QStringLiteral("папка не найдена"));
}

TEST(RecorderWin, WindowsErrorsAreTheUsersWords) {
    struct TCase {
        DWORD error;
        const char* text;
    };
    const TCase cases[] = {
        {ERROR_DISK_FULL, "на диске нет места"},
        {ERROR_HANDLE_DISK_FULL, "на диске нет места"},
        {1295, "превышена дисковая квота"},
        {ERROR_ACCESS_DENIED, "нет прав на запись"},
        {ERROR_WRITE_PROTECT, "диск доступен только для чтения"},
        {ERROR_PATH_NOT_FOUND, "папка не найдена"},
        {ERROR_FILE_TOO_LARGE, "файл слишком велик"},
        {ERROR_GEN_FAILURE, "ошибка ввода-вывода"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TRecorder::Reason(static_cast<int>(c.error)), QString::fromUtf8(c.text))
            << c.error;
    }
    EXPECT_TRUE(TRecorder::Reason(ERROR_INVALID_HANDLE).startsWith(QStringLiteral("ошибка 6 (")));
}

// The records folder as a link (a junction, as wine shows the host's links) to what is no folder,
// or as a FIFO: said as what it is, as on Linux, never waited on; through a link to a folder the
// records go where it leads.
TEST(RecorderWin, ARecordsFolderThatIsALinkIsFollowedOrSaidAsWhatItLeadsTo) {
    struct TCase {
        TNonRegularFile kind;
        const char* said; // empty: the record is made there
    };
    const TCase cases[] = {
        {TNonRegularFile::LinkToFifo, "это именованный канал (FIFO), а не папка"},
        {TNonRegularFile::Fifo, "это именованный канал (FIFO), а не папка"},
        {TNonRegularFile::LinkToNull, "это устройство, а не папка"},
        {TNonRegularFile::LinkToDirectory, ""},
    };
    int made = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(NonRegularFileName(c.kind));
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/Записи");
        if (!MakeNonRegularFile(c.kind, folder)) {
            continue;
        }
        ++made;
        try {
            auto recorder = TRecorder::Create(folder, start, QByteArrayLiteral("h\r\n"));
            EXPECT_EQ(QString::fromUtf8(c.said), QString());
            recorder->Close();
            EXPECT_EQ(Contents(folder + QStringLiteral(".target/2026-12-17_10-42-05.csv")),
                      QByteArray("h\r\n"));
        } catch (const TException& error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Запись не начата: не удалось создать файл в %1: %2.")
                          .arg(QDir::toNativeSeparators(folder), QString::fromUtf8(c.said)));
        }
    }
    if (made == 0) {
        GTEST_SKIP() << "no links or FIFOs to make here: wine makes them as the host's";
    }
}

} // namespace
