#pragma once

#include "record/Sample.h"

#include <QByteArrayView>
#include <QString>
#include <deque>

// What a record read back holds: its samples in time order as far as the file is whole, and,
// where it is not, the first line that could not be read (counted from 1, the header's) and the
// one message that names it.
struct TRecordRead {
    std::deque<TSample> samples;
    qint64 badLine = 0;
    QString error;
    // The decimal separator the file was written with; a null character when no header read.
    QChar decimalSeparator;
};

// Reads a record of the panel back, in either of the two forms TRecordFormat writes: a
// semicolon between fields with a decimal comma, or a comma with a decimal full stop. Only reads
// the file. Fails for nothing: whatever stops it is in the result.
class TRecordReader {
public:
    static TRecordRead Read(const QString& path) noexcept;

    // The separator between fields that `line` (the first line, byte-order mark and line end
    // taken off) is the header of; a null character when it is no record's header.
    static QChar HeaderSeparator(QByteArrayView line);
    // One row without its line end; false when it is not a row of a record with that separator.
    static bool ParseRow(QByteArrayView line, char fieldSeparator, TSample& sample);
    // ISO 8601 local time with milliseconds and offset, as TRecordFormat::TimeText writes it.
    static bool ParseTime(QByteArrayView text, qint64& msecsSinceEpoch, int& utcOffsetSeconds);
};
