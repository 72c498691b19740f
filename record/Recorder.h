#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TRecordFile;

// One record file, written row by row on a thread of its own so that the panel never waits on
// the disk: each row is one write() and then fdatasync() (on Windows WriteFile and
// FlushFileBuffers, platform/RecordFile), so a crash or a power cut loses at most
// the row being written. The first failure stops the writing for good and is reported once.
class TRecorder : public QObject {
    Q_OBJECT

public:
    // Creates `folder` with every missing folder above it and a new file in it named by the
    // local start time, "2026-12-17_10-42-05.csv", or "…_2.csv", "…_3.csv" when that name is
    // taken. Raises TException naming the file and the reason when it cannot be created.
    static std::unique_ptr<TRecorder> Create(const QString& folder, const QDateTime& start,
                                             const QByteArray& header);
    // The file name for a start time and a try: 1 gives the plain name, 2 and up a suffix.
    static QString FileName(const QDateTime& start, int attempt);
    // The user's words for the system's error code (an errno; GetLastError's on Windows).
    static QString Reason(int error);

    // Takes over the new `file` of `path`; `header` is its first write.
    TRecorder(std::unique_ptr<TRecordFile> file, const QString& path, const QByteArray& header);
    ~TRecorder() override;
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    const QString& Path() const { return path; }
    // Hands a row to the writer; never blocks on the disk.
    void Append(const QByteArray& row);
    // Rows known to be on the disk, as last reported by the writer.
    qint64 RowsWritten() const { return rowsWritten; }
    // Rows the writer has put on the disk whole so far, reported or not; final once Close has
    // returned.
    qint64 RowsOnDisk() const { return rowsOnDisk; }
    // Whether the count above is kept and RowsWrittenChanged sent (it is, unless told): each
    // report wakes the owner's thread once a row, which a program that shows no count need
    // not pay for. A failure is reported either way.
    void SetCountReported(bool reported) { countReported = reported; }
    // Blocks until every row handed over is written or failed; the reports are still queued to
    // this object's thread. For closing and for tests.
    void WaitUntilWritten();
    // Writes what is queued, then closes the file. Nothing is reported afterwards.
    void Close();

signals:
    void RowsWrittenChanged(qint64 rows);
    // Once, on the first failure: the message names the file and the reason.
    void Failed(const QString& message);

private:
    // What one batch came to: the rows on the disk, and why the rest are not if they are not
    // (with why a part of a row stayed at the file's end, if one did).
    struct TBatchResult {
        qint64 done = 0;
        QString reason;
        QString partLeft;
    };

    void Run();
    TBatchResult WriteBatch(const std::deque<QByteArray>& batch);
    // Once, after the first rows: the file's entry in its folder reaches the disk too.
    void SyncFolder();
    // Queued to the panel's thread: the new count, and the first failure.
    void Report(const TBatchResult& result, qint64 written);

    const QString path;
    qint64 rowsWritten = 0;
    std::atomic<qint64> rowsOnDisk = 0;

    // Shared with the writer thread under `lock`.
    std::atomic<bool> countReported = true;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QByteArray> queue;
    bool busy = false;
    bool closing = false;
    std::unique_ptr<TRecordFile> file;

    std::thread writer;
};
