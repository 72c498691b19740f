#pragma once

#include "record/SampleSeries.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

// What a record read back holds: its samples in time order as far as the file is whole, and,
// where it is not, the first line that could not be read (counted from 1, the header's) and the
// one message that names it.
struct TRecordRead {
    TSampleSeries samples;
    qint64 badLine = 0;
    // Nothing of the file is to be shown, only the message: it could not be opened, its header
    // did not read, or its rows do not fit in memory.
    bool refused = false;
    QString error;
    // The decimal separator the file was written with; a null character when no header read.
    QChar decimalSeparator;
};

// Reads a record of the panel back, in either of the two forms TRecordFormat writes: a
// semicolon between fields with a decimal comma, or a comma with a decimal full stop. Only reads
// the file. Fails for nothing: whatever stops it is in the result.
class TRecordReader {
public:
    // Reads the file within MemoryBudget().
    static TRecordRead Read(const QString& path) noexcept;
    // Reads the file, refusing it as soon as its rows would take more than `budget` bytes: from
    // the rows read so far and the file's size, or from what they take.
    static TRecordRead Read(const QString& path, std::uint64_t budget) noexcept;
    // What a record may take: half of what the system has free, so that one record never takes
    // what the panel, its other records and the rest of the system run on.
    static std::uint64_t MemoryBudget();
    // What a reading that ran out of memory all the same comes to: its one message.
    static TRecordRead OutOfMemory(const QString& path);

    // The separator between fields that `line` (the first line, byte-order mark and line end
    // taken off) is the header of; a null character when it is no record's header.
    static QChar HeaderSeparator(QByteArrayView line);
    // One row without its line end; false when it is not a row of a record with that separator.
    static bool ParseRow(QByteArrayView line, char fieldSeparator, TSample& sample);
    // ISO 8601 local time with milliseconds and offset, as TRecordFormat::TimeText writes it.
    static bool ParseTime(QByteArrayView text, qint64& msecsSinceEpoch, int& utcOffsetSeconds);
};
