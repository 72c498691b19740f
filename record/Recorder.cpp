#include "record/Recorder.h"

#include "platform/Exception.h"
#include "platform/NamedFile.h"
#include "platform/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <utility>

// Silent unless QT_LOGGING_RULES asks for it; logged from the writer thread, which Qt allows.
Q_LOGGING_CATEGORY(lcRecord, "varnel.record", QtWarningMsg)

namespace {
// Far more files than one second can hold; only a folder that refuses every name gets there.
constexpr int maxAttempts = 1000;
} // namespace

// The first attempt has no suffix and the second gets _2: 2026-12-17_10-42-05.csv, then
// 2026-12-17_10-42-05_2.csv.
QString TRecorder::FileName(const QDateTime& start, int attempt) {
    QString name = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (attempt > 1) {
        name += QChar('_') + QString::number(attempt);
    }
    return name + QStringLiteral(".csv");
}

QString TRecorder::Reason(int error) {
    return TRecordFile::Reason(error);
}

std::unique_ptr<TRecorder> TRecorder::Create(const QString& folder, const QDateTime& start,
                                             const QByteArray& header) {
    // No folder: the settings store found no Documents folder to keep it in, and a record made
    // from an empty path would land at the root of the drive.
    if (folder.isEmpty()) {
        throw TException(QStringLiteral("Запись не начата: не найдена папка «Документы», в которой "
                                        "хранятся записи."));
    }
    // The whole chain, as the settings store makes its own.
    QDir().mkpath(folder);
    QString path;
    int error = 0;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        path = folder + QChar('/') + FileName(start, attempt);
        bool nameTaken = false;
        if (auto file = TRecordFile::CreateNew(path, nameTaken, error)) {
            return std::make_unique<TRecorder>(std::move(file), path, header);
        }
        if (!nameTaken) {
            break;
        }
    }
    // A records folder that is something else (a FIFO, a device, a file) is said as what it
    // is: the system only says that the file's folder is not there.
    const TNamedFile::TKind kind = TNamedFile::FolderKind(folder);
    if (kind != TNamedFile::TKind::Directory && kind != TNamedFile::TKind::Missing) {
        throw TException(
            QStringLiteral("Запись не начата: не удалось создать файл в %1: %2.")
                .arg(QDir::toNativeSeparators(folder), TNamedFile::WhyNotFolder(kind)));
    }
    throw TException(QStringLiteral("Запись не начата: не удалось создать файл %1: %2.")
                         .arg(QDir::toNativeSeparators(path), Reason(error)));
}

TRecorder::TRecorder(std::unique_ptr<TRecordFile> file, const QString& path,
                     const QByteArray& header)
    : path(path), file(std::move(file)) {
    queue.push_back(header);
    busy = true;
    qCDebug(lcRecord).noquote() << "opened" << path;
    writer = std::thread([this] { Run(); });
}

TRecorder::~TRecorder() {
    Close();
}

void TRecorder::Append(const QByteArray& row) {
    {
        const std::lock_guard guard(lock);
        // Once closing is set the thread may have ended, and nothing would take the row from the
        // queue.
        if (closing) {
            return;
        }
        queue.push_back(row);
        busy = true;
    }
    wake.notify_one();
}

// busy falls only when a finished batch finds the queue empty, so rows being written at the moment
// are waited for too. A failure also ends the wait.
void TRecorder::WaitUntilWritten() {
    std::unique_lock guard(lock);
    idle.wait(guard, [this] { return !busy; });
}

void TRecorder::Close() {
    {
        const std::lock_guard guard(lock);
        closing = true;
    }
    wake.notify_one();
    if (writer.joinable()) {
        writer.join();
    }
    if (file) {
        file.reset();
        qCDebug(lcRecord).noquote() << "closed" << path;
    }
}

void TRecorder::Run() {
    qint64 written = -1; // the header is not a row
    bool failed = false;
    bool first = true;
    std::unique_lock guard(lock);
    while (true) {
        wake.wait(guard, [this] { return !queue.empty() || closing; });
        if (queue.empty()) {
            // Closing, with everything written.
            busy = false;
            idle.notify_all();
            return;
        }
        std::deque<QByteArray> batch;
        batch.swap(queue);
        guard.unlock();

        // Nothing more goes to a file that failed once.
        const TBatchResult result = failed ? TBatchResult{} : WriteBatch(batch);
        failed = failed || !result.reason.isEmpty();
        if (std::exchange(first, false) && !failed) {
            SyncFolder();
        }
        written += result.done;
        rowsOnDisk = std::max<qint64>(written, 0);
        Report(result, written);

        guard.lock();
        if (failed) {
            queue.clear();
        }
        if (queue.empty()) {
            busy = false;
            idle.notify_all();
        }
    }
}

TRecorder::TBatchResult TRecorder::WriteBatch(const std::deque<QByteArray>& batch) {
    TBatchResult result;
    for (const QByteArray& bytes : batch) {
        // A full disk takes part of a row and refuses the rest; the file cuts the part off
        // again, so that the record ends on a whole row, or says why it could not.
        const TRecordFile::TRefusal refusal = file->Append(bytes);
        if (!refusal.IsNone()) {
            result.reason = refusal.reason;
            result.partLeft = refusal.partLeft;
            break;
        }
        ++result.done;
    }
    // One sync covers the batch: rows pile up only while a sync is slow. The rows written before
    // a refusal are the record's as well.
    if (result.done > 0) {
        const QString synced = file->Sync();
        if (!synced.isEmpty()) {
            result.done = 0;
            if (result.reason.isEmpty()) {
                result.reason = synced;
            }
        }
    }
    qCDebug(lcRecord) << "wrote" << result.done << "of" << batch.size() << "rows" << result.reason;
    return result;
}

void TRecorder::SyncFolder() {
    // The file's name in its folder must survive a power cut as well as its rows.
    file->SyncFolder();
}

void TRecorder::Report(const TBatchResult& result, qint64 written) {
    if (result.done > 0 && written > 0 && countReported) {
        QMetaObject::invokeMethod(
            this,
            [this, written] {
                rowsWritten = written;
                emit RowsWrittenChanged(written);
            },
            Qt::QueuedConnection);
    }
    if (!result.reason.isEmpty()) {
        QString message = QStringLiteral("Запись остановлена: не удалось записать файл %1: %2.")
                              .arg(QDir::toNativeSeparators(path), result.reason);
        if (!result.partLeft.isEmpty()) {
            // The record then ends on a row cut short, which whoever reads it must know.
            message += QStringLiteral(" Последняя строка файла оборвана: отрезать её не удалось "
                                      "(%1).")
                           .arg(result.partLeft);
        }
        QMetaObject::invokeMethod(
            this, [this, message] { emit Failed(message); }, Qt::QueuedConnection);
    }
}
