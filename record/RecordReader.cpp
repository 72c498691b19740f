#include "record/RecordReader.h"

#include "platform/AvailableMemory.h"
#include "platform/NamedFile.h"
#include "record/RecordFormat.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

namespace {

// No row of a record comes near this; a longer line is no row, and reading it whole would let
// a file of another kind take any amount of memory.
constexpr qsizetype maxLineBytes = 4096;
// 1 MiB, far more than maxLineBytes, so one full block is enough either to finish a line or to
// show that it is too long.
constexpr qsizetype blockBytes = qsizetype{1} << 20;
const QByteArrayView byteOrderMark("\xEF\xBB\xBF");

// Accepts exactly `count` decimal digits, with no sign or space. The caller must have checked that
// the range lies inside the text.
bool Digits(QByteArrayView text, qsizetype at, qsizetype count, int& value) {
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Copies the number with a full stop as its decimal point, which from_chars expects, and succeeds
// only if the whole text is used up. With a decimal comma 12,5 gives 12.5, while 12.5 and 12,5x
// are refused.
bool Single(QByteArrayView text, char decimalSeparator, float& value) {
    char buffer[64];
    // Checked before copying, as the text must fit the buffer.
    if (text.isEmpty() || text.size() >= static_cast<qsizetype>(sizeof buffer)) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The other separator is no part of a number of this file.
        if (c == '.' || c == ',') {
            if (c != decimalSeparator) {
                return false;
            }
            buffer[i] = '.';
        } else {
            buffer[i] = c;
        }
    }
    const char* end = buffer + text.size();
    const std::from_chars_result result = std::from_chars(buffer, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// from_chars takes no leading space or plus and reports a value beyond int as an error, so +5, 10x
// and 99999999999 all fail.
bool Integer(QByteArrayView text, int& value) {
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, value);
    return !text.isEmpty() && result.ec == std::errc() && result.ptr == end;
}

QString ReadMessage(const QString& path, qint64 line, bool cutShort) {
    const QString file = QDir::toNativeSeparators(path);
    if (line == 1) {
        return QStringLiteral("Файл %1 — не запись панели: строка 1 не читается как её "
                              "заголовок.")
            .arg(file);
    }
    return QStringLiteral("Файл %1 прочитан не весь: строка %2 %3; показаны строки до неё.")
        .arg(file)
        .arg(line)
        .arg(cutShort ? QStringLiteral("оборвана")
                      : QStringLiteral("не читается как строка "
                                       "записи"));
}

// Reads the file's lines one at a time, in blocks: a week's record is some sixty megabytes.
class TLineReader {
public:
    explicit TLineReader(QFile& file) : file(file) {}

    // The bytes of the file read so far, to the end of the last line handed out.
    qint64 Consumed() const { return file.pos() - (buffer.size() - position); }

    // The next line without its end; false at the end of the file. `whole` says whether it
    // ended in a line break (a last line cut short does not), `tooLong` whether it was cut off at
    // maxLineBytes.
    bool Next(QByteArrayView& line, bool& whole, bool& tooLong) {
        tooLong = false;
        for (;;) {
            const char* begin = buffer.constData() + position;
            const qsizetype left = buffer.size() - position;
            const auto* found =
                static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(left)));
            if (found != nullptr) {
                qsizetype length = found - begin;
                // position passes the line break itself; a carriage return before it is taken off
                // the length only, so CRLF and a bare LF both end a line.
                position += length + 1;
                if (length > 0 && begin[length - 1] == '\r') {
                    --length;
                }
                // The view points into the buffer without copying, so it holds only until the next
                // call, which may refill and move the bytes.
                line = QByteArrayView(begin, length);
                whole = true;
                tooLong = length > maxLineBytes;
                return true;
            }
            // More than 4096 unread bytes without a break are given up at once. position does not
            // move, so another call would return the same bytes; ReadLines stops here.
            if (left > maxLineBytes) {
                line = QByteArrayView(begin, left);
                whole = false;
                tooLong = true;
                return true;
            }
            // What is left now is the file's tail without a line break. It is returned once; the
            // next call finds nothing left and returns false.
            if (atEnd) {
                if (left == 0) {
                    return false;
                }
                position = buffer.size();
                line = QByteArrayView(begin, left);
                whole = false;
                return true;
            }
            Refill();
        }
    }

private:
    void Refill() {
        // Consumed bytes go first. Next refills only with at most maxLineBytes unread, so the
        // buffer holds no more than 4096 bytes plus one block.
        buffer.remove(0, position);
        position = 0;
        const QByteArray block = file.read(blockBytes);
        atEnd = block.isEmpty();
        buffer.append(block);
    }

    QFile& file;
    QByteArray buffer;
    qsizetype position = 0;
    bool atEnd = false;
};

} // namespace

// Builds the header in both forms and compares whole lines, so a match also settles the decimal
// separator: a semicolon between fields goes with a decimal comma.
QChar TRecordReader::HeaderSeparator(QByteArrayView line) {
    for (const QChar decimal : {QChar(','), QChar('.')}) {
        const TRecordFormat format(decimal);
        // Header() starts with the mark and ends in CRLF, while `line` has neither, so both are
        // cut off before comparing.
        QByteArray header = format.Header().mid(byteOrderMark.size());
        header.chop(2);
        if (line == header) {
            return format.FieldSeparator();
        }
    }
    return QChar();
}

// The fixed length and the punctuation are checked first, which keeps every digit position read
// below inside the text. The outputs are set only on success.
bool TRecordReader::ParseTime(QByteArrayView text, qint64& msecsSinceEpoch, int& utcOffsetSeconds) {
    // 2026-12-17T10:42:05.123+03:00
    if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' ||
        (text[23] != '+' && text[23] != '-') || text[26] != ':') {
        return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetHours = 0, offsetMinutes = 0;
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
        !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
        !Digits(text, 17, 2, second) || !Digits(text, 20, 3, millisecond) ||
        !Digits(text, 24, 2, offsetHours) || !Digits(text, 27, 2, offsetMinutes)) {
        return false;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year),
                              std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // date.ok() also refuses days the month lacks, such as 2025-02-30. Digits cannot give a
    // negative number, so upper bounds are enough for the rest.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || offsetHours > 14 ||
        offsetMinutes > 59) {
        return false;
    }
    // The sign covers hours and minutes together: -03:30 gives (3 * 60 + 30) * 60 = 12600, then
    // -12600.
    utcOffsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[23] == '-' ? -1 : 1);
    const sys_time<milliseconds> local = sys_days(date) + hours(hour) + minutes(minute) +
                                         seconds(second) + milliseconds(millisecond);
    // Local time less the offset is UTC: 10:42:05 at +03:00 becomes 07:42:05.
    msecsSinceEpoch = (local - seconds(utcOffsetSeconds)).time_since_epoch().count();
    return true;
}

// Splits at every separator without regard to quotes, since times and numbers contain none. The
// eight fields are the time, the values and the two limits. On false the sample may be partly
// filled and must be dropped.
bool TRecordReader::ParseRow(QByteArrayView line, char fieldSeparator, TSample& sample) {
    const char decimalSeparator = fieldSeparator == ';' ? ',' : '.';
    QByteArrayView fields[8];
    qsizetype count = 0;
    qsizetype start = 0;
    // Runs one past the last byte, so the end of the line closes the last field as a separator
    // would.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == fieldSeparator) {
            // A ninth field is refused before it could be stored past the end of the array.
            if (count == 8) {
                return false;
            }
            fields[count++] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    if (count != 8 || !ParseTime(fields[0], sample.time, sample.utcOffset)) {
        return false;
    }
    for (std::size_t n = 0; n < sample.values.size(); ++n) {
        if (!Single(fields[n + 1], decimalSeparator, sample.values[n])) {
            return false;
        }
    }
    return Integer(fields[6], sample.voltageLimit) &&
           Single(fields[7], decimalSeparator, sample.amperageLimit);
}

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// The rows would take more than the budget: none is kept, and the one message says so.
void RefuseTooLarge(const QString& path, std::uint64_t needed, std::uint64_t budget,
                    TRecordRead& read) {
    read.samples.Clear();
    read.badLine = 0;
    read.refused = true;
    read.error = QStringLiteral("Файл %1 не открыт: запись не помещается в памяти (ей нужно около "
                                "%2 МБ, а можно занять не больше %3 МБ).")
                     .arg(QDir::toNativeSeparators(path))
                     .arg((needed + mebibyte - 1) / mebibyte)
                     .arg(budget / mebibyte);
}

// Reads the header, then each row, until the file ends, a line does not read or the rows would
// not fit in the budget.
class TRowsReader {
public:
    TRowsReader(TLineReader& lines, const QString& path, qint64 fileBytes, std::uint64_t budget,
                TRecordRead& read)
        : lines(lines), path(path), fileBytes(fileBytes), budget(budget), read(read) {}

    // Whether the rows came in time order.
    bool Run() {
        QByteArrayView line;
        bool whole = false;
        bool tooLong = false;
        for (qint64 number = 1; lines.Next(line, whole, tooLong); ++number) {
            if (number == 1) {
                if (!TakeHeader(line, whole && !tooLong)) {
                    break;
                }
                continue;
            }
            TSample sample;
            if (!whole || tooLong || !TRecordReader::ParseRow(line, separator, sample)) {
                read.badLine = number;
                read.error = ReadMessage(path, number, !whole && !tooLong);
                break;
            }
            ordered = ordered && (read.samples.IsEmpty() || lastTime <= sample.time);
            lastTime = sample.time;
            read.samples.Append(sample);
            if (!Fits()) {
                return ordered;
            }
        }
        if (separator == 0) {
            read.badLine = 1;
            read.refused = true;
            read.error = ReadMessage(path, 1, false);
        }
        return ordered;
    }

private:
    bool TakeHeader(QByteArrayView line, bool whole) {
        const QChar found = line.startsWith(byteOrderMark) && whole
                                ? TRecordReader::HeaderSeparator(line.sliced(byteOrderMark.size()))
                                : QChar();
        if (found.isNull()) {
            return false;
        }
        separator = static_cast<char>(found.unicode());
        read.decimalSeparator = separator == ';' ? QChar(',') : QChar('.');
        return true;
    }

    // Looked at once a chunk of rows: whether what they take is within the budget, and, once a
    // chunk is full, whether the rest of the file at their rate would be.
    bool Fits() {
        const std::size_t rows = read.samples.Size();
        const std::size_t inChunk = rows % TSampleSeries::chunkRows;
        if (inChunk > 1) {
            return true;
        }
        const std::uint64_t bytes = read.samples.Bytes();
        std::uint64_t needed = bytes;
        const qint64 consumed = lines.Consumed();
        if (inChunk == 0 && consumed > 0 && fileBytes > consumed) {
            needed = static_cast<std::uint64_t>(static_cast<long double>(bytes) *
                                                static_cast<long double>(fileBytes) /
                                                static_cast<long double>(consumed));
        }
        if (needed <= budget) {
            return true;
        }
        RefuseTooLarge(path, needed, budget, read);
        return false;
    }

    TLineReader& lines;
    const QString& path;
    const qint64 fileBytes;
    const std::uint64_t budget;
    TRecordRead& read;
    char separator = 0;
    bool ordered = true;
    qint64 lastTime = 0;
};

// A clock set back mid-record writes earlier times after later ones; the chart wants them in
// order, and sorting takes a second series and the positions beside the first.
void SortByTime(const QString& path, std::uint64_t budget, TRecordRead& read) {
    const std::uint64_t needed =
        2 * static_cast<std::uint64_t>(read.samples.Bytes()) +
        2 * sizeof(std::size_t) * static_cast<std::uint64_t>(read.samples.Size());
    if (needed > budget) {
        RefuseTooLarge(path, needed, budget, read);
        return;
    }
    read.samples = read.samples.SortedByTime();
}

} // namespace

std::uint64_t TRecordReader::MemoryBudget() {
    return TAvailableMemory::Bytes() / 2;
}

TRecordRead TRecordReader::Read(const QString& path) noexcept {
    return Read(path, MemoryBudget());
}

TRecordRead TRecordReader::Read(const QString& path, std::uint64_t budget) noexcept {
    TRecordRead read;
    try {
        // A record has no small bound, a month being some two hundred megabytes, but it is a
        // regular file: a FIFO would wait for a writer for ever, a device would never end.
        QFile file;
        const TNamedFile::TKind kind = TNamedFile::Open(file, path);
        if (kind != TNamedFile::TKind::Regular) {
            read.badLine = 1;
            read.refused = true;
            read.error = QStringLiteral("Не удалось открыть файл %1: %2.")
                             .arg(QDir::toNativeSeparators(path), TNamedFile::Why(kind));
            return read;
        }
        TLineReader lines(file);
        TRowsReader rows(lines, path, file.size(), budget, read);
        if (!rows.Run() && !read.refused) {
            SortByTime(path, budget, read);
        }
    } catch (const std::exception&) {
        // The budget is the system's word for what is free, and others take memory too.
        read.samples.Clear();
        return OutOfMemory(path);
    }
    return read;
}

TRecordRead TRecordReader::OutOfMemory(const QString& path) {
    TRecordRead read;
    read.refused = true;
    read.error = QStringLiteral("Не удалось прочитать файл %1: не хватает памяти.")
                     .arg(QDir::toNativeSeparators(path));
    return read;
}
