#include "platform/FormatSettings.h"
#include "tests/app/RecordTestBase.h"
#include "tests/support/BuiltProgram.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

// The record's failures that only a POSIX system can stage: a disk that fills (a tmpfs mounted
// over the record's folder), a folder removed under an open record (Windows refuses to remove
// it), and a child killed with SIGKILL mid-record.
namespace {

// A disk that fills up or a folder that goes away mid-record: one box naming the file and the
// reason, the record stops, the polling does not.
class RecordFailureTest : public RecordTest {
protected:
    void TearDown() override {
        form.reset();
        if (mounted) {
            ::umount2(QFile::encodeName(Folder()).constData(), MNT_DETACH);
        }
    }
    void ExpectOneBoxAndPollingGoesOn(const QString& path, const QString& reason) {
        ASSERT_EQ(harness.boxes.size(), 1u);
        EXPECT_EQ(harness.boxes[0],
                  TFormHarness::Message(
                      QStringLiteral("Запись остановлена: не удалось записать файл %1: %2.")
                          .arg(path, reason)));
        EXPECT_FALSE(form->Recording().IsRecording());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel"));
        EXPECT_TRUE(form->startRecordAction->isEnabled());
        EXPECT_TRUE(form->IsConnected());
        const qsizetype writes = Writes().size();
        instrument.values[0] = 123.25f;
        for (int i = 0; i < 3; ++i) {
            PollAndSettle();
        }
        EXPECT_EQ(Writes().size(), writes + 3);
        EXPECT_EQ(PanelTexts().front(),
                  Expected(*form->ValueControls().front(), 123.25f, 2.5, 300));
        EXPECT_EQ(harness.boxes.size(), 1u);
    }
    bool mounted = false;
};

TEST_F(RecordFailureTest, AFullDisk) {
    Make();
    QDir().mkpath(Folder());
    // One page of room: the header and a few dozen rows fit, then the disk is full.
    if (::mount("tmpfs", QFile::encodeName(Folder()).constData(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
    Connect();
    form->startRecordAction->trigger();
    const QString path = form->Recording().Path();
    int polls = 0;
    while (harness.boxes.empty() && polls < 200) {
        PollAndSettle();
        ++polls;
    }
    EXPECT_GT(polls, 10);
    ExpectOneBoxAndPollingGoesOn(path, QStringLiteral("на диске нет места"));
    // Every row that made it is whole.
    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_GE(record.rows.size(), 10);
    for (const QStringList& row : record.rows) {
        EXPECT_EQ(row.size(), 8);
    }
}

TEST_F(RecordFailureTest, AFolderRemovedUnderTheRecord) {
    Make();
    Connect();
    form->startRecordAction->trigger();
    const QString path = form->Recording().Path();
    PollAndSettle();
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    PollAndSettle();
    ExpectOneBoxAndPollingGoesOn(path, QStringLiteral("файл или его папка удалены"));
    // A new record makes the folders again.
    form->startRecordAction->trigger();
    PollAndSettle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnel — запись (1)"));
    EXPECT_EQ(Files().size(), 1);
}

// ---- A crash mid-record ----

TEST(RecordCrash, KilledMidRecordLeavesOnlyWholeRowsThatParse) {
    QProcess child;
    StartBuilt(child, QStringLiteral(VARNEL_RECORD_CRASH_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^record (.*) rows (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    const QString path = match.captured(1);
    const int confirmed = match.captured(2).toInt();
    const TRecord record = ReadRecord(path, QChar(','));
    EXPECT_EQ(record.header.size(), 8);
    // Every row the writer had reported is there, and every whole row reads as the child sent it.
    EXPECT_GE(record.rows.size(), confirmed);
    for (qsizetype i = 0; i < record.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = record.rows[i];
        ASSERT_EQ(row.size(), 8);
        EXPECT_TRUE(QDateTime::fromString(row[0], Qt::ISODateWithMs).isValid());
        EXPECT_EQ(Single(row[1]), 200.0f + static_cast<float>(i));
    }
    // The child's home is left behind by the crash.
    QDir(QDir::cleanPath(QFileInfo(path).path() + QStringLiteral("/../../../..")))
        .removeRecursively();
}

} // namespace
