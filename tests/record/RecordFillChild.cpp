// Not a test by itself: tests/record/record_disk_test.py starts it on a small file system of its
// own and reads what it wrote with Python's csv. It writes rows into a new record in FOLDER until
// the writer gives up, and prints what the program said: the record's path, the last count of
// rows on the disk the writer reported, and its one message.
//   record_fill_child FOLDER ROWS burst|each
// burst hands every row over at once, as a writer held up by a slow disk meets them; each waits
// for every row to be written before the next.
#include "record/RecordFormat.h"
#include "record/Recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimeZone>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        QTextStream(stderr) << "usage: record_fill_child FOLDER ROWS burst|each\n";
        return 2;
    }
    const int rows = arguments[2].toInt();
    const bool burst = arguments[3] == QStringLiteral("burst");
    const TRecordFormat format(QChar(','));
    const QDateTime start(QDate(2026, 12, 17), QTime(10, 42, 5, 250), QTimeZone(3 * 3600));
    std::unique_ptr<TRecorder> recorder;
    try {
        recorder = TRecorder::Create(arguments[1], start, format.Header());
    } catch (const std::exception& error) {
        QTextStream(stderr) << error.what() << '\n';
        return 1;
    }
    qint64 counted = 0;
    QString message;
    QObject::connect(recorder.get(), &TRecorder::RowsWrittenChanged, recorder.get(),
                     [&](qint64 count) { counted = count; });
    QObject::connect(recorder.get(), &TRecorder::Failed, recorder.get(),
                     [&](const QString& said) { message = said; });
    for (int i = 0; i < rows && message.isEmpty(); ++i) {
        TSample sample;
        sample.time = start.toMSecsSinceEpoch() + qint64{1000} * i;
        sample.utcOffset = 3 * 3600;
        sample.values = {static_cast<float>(i), 1.5f, 300.0f, 345.0f, 0.87f};
        sample.voltageLimit = 300;
        sample.amperageLimit = 2.5f;
        recorder->Append(format.Row(sample));
        if (!burst) {
            recorder->WaitUntilWritten();
            QCoreApplication::processEvents();
        }
    }
    recorder->WaitUntilWritten();
    QCoreApplication::processEvents();
    QTextStream out(stdout);
    out << "path " << recorder->Path() << '\n'
        << "counted " << counted << '\n'
        << "message " << message << '\n';
    return 0;
}
