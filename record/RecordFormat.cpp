/*
 * Turns samples into the bytes of a CSV record, a header and then one row each, with the columns
 * in the same order. Header and Row gather their fields as text and pass them to Line, which
 * quotes where needed, joins them and encodes the result as UTF-8. Numbers and times are formatted
 * independently of the process locale, in the form TRecordReader parses.
 */
#include "record/RecordFormat.h"

#include "instrument/ModeList.h"

#include <QStringList>
#include <charconv>
#include <chrono>
#include <cstdlib>

// With a decimal comma 1.5 is written 1,5, which would need quotes between commas; the semicolon
// avoids that.
TRecordFormat::TRecordFormat(QChar decimalSeparator)
    : decimalSeparator(decimalSeparator),
      fieldSeparator(decimalSeparator == QChar(',') ? QChar(';') : QChar(',')) {}

QByteArray TRecordFormat::Header() const {
    QStringList fields{QStringLiteral("Время")};
    // TRecordReader compares a file's first line with this text byte for byte, so a changed mode
    // name or unit makes records written before it unreadable.
    for (const TMode& mode : TModeList::Catalogue().modes) {
        fields.append(mode.MeasureUnit.isEmpty()
                          ? mode.Name
                          : QStringLiteral("%1 (%2)").arg(mode.Name, mode.MeasureUnit));
    }
    fields.append(QStringLiteral("Предел по напряжению (V)"));
    fields.append(QStringLiteral("Предел по току (A)"));
    // The mark is what makes spreadsheet programs read the Cyrillic header as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + Line(fields);
}

QByteArray TRecordFormat::Row(const TSample& sample) const {
    QStringList fields{TimeText(sample.time, sample.utcOffset)};
    for (const float value : sample.values) {
        fields.append(NumberText(value, decimalSeparator));
    }
    fields.append(QString::number(sample.voltageLimit));
    fields.append(NumberText(sample.amperageLimit, decimalSeparator));
    return Line(fields);
}

QByteArray TRecordFormat::Line(const QStringList& fields) const {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += fieldSeparator;
        }
        line += Field(fields[i]);
    }
    // CRLF, as RFC 4180 writes rows.
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

QString TRecordFormat::Field(const QString& text) const {
    const bool needsQuotes = text.contains(fieldSeparator) || text.contains(QChar('"')) ||
                             text.contains(QChar('\r')) || text.contains(QChar('\n'));
    if (!needsQuotes) {
        return text;
    }
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other order would double the
    // outer ones too.
    quoted.replace(QChar('"'), QStringLiteral("\"\""));
    return QChar('"') + quoted + QChar('"');
}

QString TRecordFormat::NumberText(float value, QChar decimalSeparator) {
    // std::to_chars without a precision gives the shortest digits that read back as the same
    // single, in the C locale whatever the process locale is.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    text.replace(QChar('.'), decimalSeparator);
    return text;
}

namespace {
// Puts zeros in front up to the width, and never cuts a longer number: 7 at width 3 becomes 007.
void AppendDigits(QString& text, long long value, int width) {
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(result.ptr - buffer);
    for (int i = length; i < width; ++i) {
        text += QChar('0');
    }
    text += QString::fromLatin1(buffer, length);
}
} // namespace

QString TRecordFormat::TimeText(qint64 msecsSinceEpoch, int utcOffsetSeconds) {
    using namespace std::chrono;
    // With the offset added, the calendar split below yields the local date and clock rather than
    // UTC.
    const sys_time<milliseconds> local{milliseconds(msecsSinceEpoch) + seconds(utcOffsetSeconds)};
    // floor rounds down before 1970 too, so the clock part is never negative: -1 ms at offset 0 is
    // 1969-12-31, 23:59:59.999.
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{local - day};
    QString text;
    text.reserve(29);
    AppendDigits(text, static_cast<int>(date.year()), 4);
    text += QChar('-');
    AppendDigits(text, static_cast<unsigned>(date.month()), 2);
    text += QChar('-');
    AppendDigits(text, static_cast<unsigned>(date.day()), 2);
    text += QChar('T');
    AppendDigits(text, clock.hours().count(), 2);
    text += QChar(':');
    AppendDigits(text, clock.minutes().count(), 2);
    text += QChar(':');
    AppendDigits(text, clock.seconds().count(), 2);
    text += QChar('.');
    AppendDigits(text, clock.subseconds().count(), 3);
    text += utcOffsetSeconds < 0 ? QChar('-') : QChar('+');
    // The sign is already written, so the parts come from the absolute value: -12600 s is 210
    // minutes, written -03:30. Seconds short of a whole minute are dropped.
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    AppendDigits(text, offsetMinutes / 60, 2);
    text += QChar(':');
    AppendDigits(text, offsetMinutes % 60, 2);
    return text;
}
