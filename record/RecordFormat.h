#pragma once

#include "record/Sample.h"

#include <QByteArray>
#include <QChar>
#include <QString>

// The record's text: UTF-8 with a byte-order mark, one header row, one row per sample. Field and
// decimal separators follow the user's locale the way spreadsheets read them: a semicolon
// between fields where the decimal separator is a comma, a comma where it is a full stop.
class TRecordFormat {
public:
    explicit TRecordFormat(QChar decimalSeparator);

    QChar DecimalSeparator() const { return decimalSeparator; }
    QChar FieldSeparator() const { return fieldSeparator; }

    // The byte-order mark and the header row: time, the five quantities with their units, the
    // two ranges.
    QByteArray Header() const;
    QByteArray Row(const TSample& sample) const;

    // The shortest text that reads back as the same single, with `decimalSeparator`.
    static QString NumberText(float value, QChar decimalSeparator);
    // ISO 8601 local time with milliseconds and offset: 2026-12-17T10:42:05.123+03:00.
    static QString TimeText(qint64 msecsSinceEpoch, int utcOffsetSeconds);
    // The field as CSV needs it: quoted, quotes doubled, when it holds the field separator, a
    // quote or a line break.
    QString Field(const QString& text) const;

private:
    QByteArray Line(const QStringList& fields) const;

    QChar decimalSeparator;
    QChar fieldSeparator;
};
