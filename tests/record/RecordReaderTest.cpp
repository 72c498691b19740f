#include "record/RecordReader.h"
#include "record/RecordFormat.h"
#include "tests/support/NonRegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

const QByteArray bom("\xEF\xBB\xBF");
// The header rows as a spreadsheet user sees them, written out by hand.
const QByteArray semicolonHeader =
    bom + "Время;Напряжение (V);Ток (A);Активная мощность (W);Полная мощность (V•A);"
          "Коэф. мощности;Предел по напряжению (V);Предел по току (A)\r\n";
const QByteArray commaHeader =
    bom + "Время,Напряжение (V),Ток (A),Активная мощность (W),Полная мощность (V•A),"
          "Коэф. мощности,Предел по напряжению (V),Предел по току (A)\r\n";

class RecordReaderTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("record.csv")) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir folder;
};

qint64 Ms(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

TEST_F(RecordReaderTest, ReadsBothSeparatorsAsASpreadsheetWouldWriteThem) {
    struct TCase {
        const char* what;
        QByteArray bytes;
        QChar decimal;
    };
    const TCase cases[] = {
        {"semicolons and decimal commas",
         semicolonHeader + "2026-12-17T10:42:05.123+03:00;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n"
                           "2026-12-17T10:42:06.120+03:00;-0,5;1e-07;0;3,4028235e+38;1;30;0,25\r\n",
         QChar(',')},
        {"commas and decimal points",
         commaHeader + "2026-12-17T10:42:05.123+03:00,230.5,1.25,275.6,280.1,0.875,300,2.5\r\n"
                       "2026-12-17T10:42:06.120+03:00,-0.5,1e-07,0,3.4028235e+38,1,30,0.25\r\n",
         QChar('.')},
        {"line feeds alone",
         commaHeader + "2026-12-17T10:42:05.123+03:00,230.5,1.25,275.6,280.1,0.875,300,2.5\n"
                       "2026-12-17T10:42:06.120+03:00,-0.5,1e-07,0,3.4028235e+38,1,30,0.25\n",
         QChar('.')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TRecordRead read = TRecordReader::Read(Write(c.bytes));
        EXPECT_EQ(read.badLine, 0);
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.decimalSeparator, c.decimal);
        ASSERT_EQ(read.samples.Size(), 2u);
        const TSample first = read.samples.At(0);
        EXPECT_EQ(first.time, Ms("2026-12-17T10:42:05.123+03:00"));
        EXPECT_EQ(first.utcOffset, 3 * 3600);
        EXPECT_EQ(first.values, (std::array<float, 5>{230.5f, 1.25f, 275.6f, 280.1f, 0.875f}));
        EXPECT_EQ(first.voltageLimit, 300);
        EXPECT_EQ(first.amperageLimit, 2.5f);
        const TSample second = read.samples.At(1);
        EXPECT_EQ(second.time, Ms("2026-12-17T10:42:06.120+03:00"));
        EXPECT_EQ(second.values, (std::array<float, 5>{-0.5f, 1e-7f, 0.0f, 3.4028235e+38f, 1.0f}));
        EXPECT_EQ(second.voltageLimit, 30);
        EXPECT_EQ(second.amperageLimit, 0.25f);
    }
}

// What the panel writes reads back bit for bit, in either form, whatever the offset.
TEST_F(RecordReaderTest, WhatThePanelWritesReadsBackExactly) {
    std::mt19937 random(26);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (const QChar decimal : {QChar(','), QChar('.')}) {
        const TRecordFormat format(decimal);
        QByteArray bytes = format.Header();
        std::vector<TSample> written;
        qint64 time = Ms("2026-03-29T01:59:58.500+01:00");
        for (int i = 0; i < 200; ++i) {
            TSample sample;
            sample.time = time;
            sample.utcOffset = i < 100 ? 3600 : (i < 150 ? 7200 : -(9 * 3600 + 30 * 60));
            for (float& value : sample.values) {
                do {
                    value = std::bit_cast<float>(bits(random));
                } while (!std::isfinite(value));
            }
            sample.voltageLimit = i % 2 == 0 ? 300 : 30;
            sample.amperageLimit = i % 3 == 0 ? 2.5f : 0.05f;
            written.push_back(sample);
            bytes += format.Row(sample);
            time += 997;
        }
        const TRecordRead read = TRecordReader::Read(Write(bytes));
        EXPECT_TRUE(read.error.isEmpty());
        ASSERT_EQ(read.samples.Size(), written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.samples.At(i).time, written[i].time);
            EXPECT_EQ(read.samples.At(i).utcOffset, written[i].utcOffset);
            for (std::size_t n = 0; n < 5; ++n) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(read.samples.At(i).values[n]),
                          std::bit_cast<std::uint32_t>(written[i].values[n]));
            }
            EXPECT_EQ(read.samples.At(i).voltageLimit, written[i].voltageLimit);
            EXPECT_EQ(read.samples.At(i).amperageLimit, written[i].amperageLimit);
        }
    }
}

TEST_F(RecordReaderTest, ALastRowCutShortByACrashIsLeftOutWithOneMessage) {
    const QByteArray whole =
        semicolonHeader + "2026-12-17T10:42:05.123+03:00;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n"
                          "2026-12-17T10:42:06.123+03:00;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n";
    // Cut anywhere in the third row, even where what is left would read as a row: no line end.
    for (const QByteArray& cut : {QByteArray("2026-12-17T10:4"),
                                  QByteArray("2026-12-17T10:42:07.123+03:00;230,5;1,25;275,6;280,1;"
                                             "0,875;300;2"),
                                  QByteArray("2026-12-17T10:42:07.123+03:00;230,5;1,25;275,6;280,1;"
                                             "0,875;300;2,5\r")}) {
        SCOPED_TRACE(cut.toStdString());
        const QString path = Write(whole + cut);
        const TRecordRead read = TRecordReader::Read(path);
        EXPECT_EQ(read.samples.Size(), 2u);
        EXPECT_EQ(read.badLine, 4);
        EXPECT_EQ(read.error,
                  QStringLiteral("Файл %1 прочитан не весь: строка 4 оборвана; показаны строки "
                                 "до неё.")
                      .arg(QDir::toNativeSeparators(path)));
    }
}

// Whatever the file, it is read as far as it is whole, the first line it could not read is
// named once, and the file is left as it was.
TEST_F(RecordReaderTest, EachKindOfBadFileIsReadAsFarAsItIsWhole) {
    const QByteArray row = "2026-12-17T10:42:05.123+03:00;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n";
    const QByteArray commaRow =
        "2026-12-17T10:42:05.123+03:00,230.5,1.25,275.6,280.1,0.875,300,2.5\r\n";
    struct TCase {
        const char* what;
        QByteArray bytes;
        qint64 badLine;
        std::size_t rows;
    };
    const TCase cases[] = {
        {"an empty file", QByteArray(), 1, 0},
        {"another CSV", "name,value\r\nfoo,1\r\n", 1, 0},
        {"our header without its byte-order mark", semicolonHeader.mid(3) + row, 1, 0},
        {"our header in Windows-1251",
         QByteArray("\xC2\xF0\xE5\xEC\xFF;\xCD\xE0\xEF\xF0\xFF\xE6\xE5\xED\xE8\xE5 (V)\r\n") + row,
         1, 0},
        {"our header in UTF-16", QByteArray("\xFF\xFE\x12\x04\x40\x04", 6) + row, 1, 0},
        {"a binary file", QByteArray(100000, '\x01'), 1, 0},
        {"a row with a field missing",
         semicolonHeader + row + row +
             "2026-12-17T10:42:05.123+03:00;230,5;1,25;275,6;280,1;"
             "0,875;300\r\n" +
             row,
         4, 2},
        {"a row with a field too many", semicolonHeader + row + row.left(row.size() - 2) + ";1\r\n",
         3, 1},
        {"a row of the other form", semicolonHeader + row + commaRow, 3, 1},
        {"a decimal point in a semicolon file",
         semicolonHeader + "2026-12-17T10:42:05.123+03:00;230.5;1,25;275,6;280,1;0,875;300;2,5\r\n",
         2, 0},
        {"a thirteenth month",
         semicolonHeader + row +
             "2026-13-17T10:42:05.123+03:00;230,5;1,25;275,6;280,1;0,875;300;"
             "2,5\r\n",
         3, 1},
        {"the thirtieth of February",
         semicolonHeader + "2026-02-30T10:42:05.123+03:00;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n",
         2, 0},
        {"a time without its offset",
         semicolonHeader + "2026-12-17T10:42:05.123;230,5;1,25;275,6;280,1;0,875;300;2,5\r\n", 2,
         0},
        {"a number that is no number",
         semicolonHeader + row +
             "2026-12-17T10:42:05.123+03:00;230,5;1,25;abc;280,1;0,875;300;"
             "2,5\r\n",
         3, 1},
        {"a quoted field",
         semicolonHeader + "2026-12-17T10:42:05.123+03:00;\"230,5\";1,25;275,6;280,1;0,875;300;"
                           "2,5\r\n",
         2, 0},
        {"a row in Windows-1251",
         semicolonHeader + row +
             "2026-12-17T10:42:05.123+03:00;\xED\xE5\xF2;1,25;275,6;280,1;"
             "0,875;300;2,5\r\n",
         3, 1},
        {"an endless line", semicolonHeader + row + QByteArray(20000, '7') + "\r\n", 3, 1},
        {"an empty line", semicolonHeader + row + "\r\n" + row, 3, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.bytes);
        QFile::setPermissions(path, QFile::ReadOwner);
        const QDateTime modified = QFileInfo(path).lastModified();
        const TRecordRead read = TRecordReader::Read(path);
        EXPECT_EQ(read.badLine, c.badLine);
        EXPECT_EQ(read.samples.Size(), c.rows);
        const QString expected =
            c.badLine == 1
                ? QStringLiteral("Файл %1 — не запись панели: строка 1 не читается как её "
                                 "заголовок.")
                      .arg(QDir::toNativeSeparators(path))
                : QStringLiteral("Файл %1 прочитан не весь: строка %2 не читается как строка "
                                 "записи; показаны строки до неё.")
                      .arg(QDir::toNativeSeparators(path))
                      .arg(c.badLine);
        EXPECT_EQ(read.error, expected);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(RecordReaderTest, AFileThatCannotBeOpenedSaysWhy) {
    const QString path = folder.filePath(QStringLiteral("нет такой.csv"));
    const TRecordRead read = TRecordReader::Read(path);
    EXPECT_EQ(read.badLine, 1);
    EXPECT_TRUE(read.samples.IsEmpty());
    EXPECT_TRUE(read.error.startsWith(
        QStringLiteral("Не удалось открыть файл %1: ").arg(QDir::toNativeSeparators(path))))
        << read.error.toStdString();
}

// "Открыть запись…" on a FIFO waited for a writer for ever, on /dev/zero read without end: a
// record has no small bound, but it must be a regular file. A huge one is read and stops at its
// first line, which is no header.
TEST_F(RecordReaderTest, AnythingButARegularFileIsRefusedWithWhatItIs) {
    struct TCase {
        TNonRegularFile kind;
        const char* said;
    };
    const TCase cases[] = {
        {TNonRegularFile::Fifo, "именованный канал"},
        {TNonRegularFile::LinkToZero, "устройство"},
        {TNonRegularFile::LinkToNull, "устройство"},
        {TNonRegularFile::Directory, "папка"},
        {TNonRegularFile::LinkToFifo, "именованный канал"},
        {TNonRegularFile::LinkToDirectory, "папка"},
        {TNonRegularFile::Huge, "не запись панели"},
    };
    for (const TCase& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(NonRegularFileName(c.kind)));
        if (!MakeNonRegularFile(c.kind, path)) {
            continue; // this system has no such thing
        }
        const TRecordRead read = TRecordReader::Read(path);
        EXPECT_EQ(read.badLine, 1) << NonRegularFileName(c.kind);
        EXPECT_TRUE(read.samples.IsEmpty()) << NonRegularFileName(c.kind);
        EXPECT_TRUE(read.error.contains(QDir::toNativeSeparators(path)))
            << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.said))) << read.error.toStdString();
    }
}

// A clock set back mid-record writes earlier times after later ones: the rows come back in
// time order, none lost.
TEST_F(RecordReaderTest, RowsOfAClockSetBackComeBackInTimeOrder) {
    const QByteArray bytes = commaHeader + "2026-12-17T10:42:05.000+03:00,1,0,0,0,0,300,2.5\r\n"
                                           "2026-12-17T10:42:06.000+03:00,2,0,0,0,0,300,2.5\r\n"
                                           "2026-12-17T10:40:00.000+03:00,3,0,0,0,0,300,2.5\r\n"
                                           "2026-12-17T10:40:01.000+03:00,4,0,0,0,0,300,2.5\r\n";
    const TRecordRead read = TRecordReader::Read(Write(bytes));
    ASSERT_EQ(read.samples.Size(), 4u);
    std::vector<float> order;
    order.reserve(read.samples.Size());
    for (const TSample& sample : read.samples) {
        order.push_back(sample.values[0]);
    }
    EXPECT_EQ(order, (std::vector<float>{3, 4, 1, 2}));
}

// The rows are read within a budget: a record that needs more is refused whole, in one message
// that says what it needs, from the rows read when it is past the budget, or from the first
// chunk's rows and the file's size when the rest would be.
TEST_F(RecordReaderTest, ARecordPastItsMemoryBudgetIsRefusedWholeInOneMessage) {
    const TRecordFormat format(QChar(','));
    QByteArray bytes = format.Header();
    const std::size_t rows = 3 * TSampleSeries::chunkRows + 10;
    TSample sample;
    sample.time = Ms("2026-12-17T10:42:05.123+03:00");
    sample.utcOffset = 3 * 3600;
    for (std::size_t i = 0; i < rows; ++i) {
        sample.time += 1000;
        sample.values[0] = static_cast<float>(i);
        bytes += format.Row(sample);
    }
    const QString path = Write(bytes);
    const TRecordRead whole = TRecordReader::Read(path, std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(whole.samples.Size(), rows);
    const std::uint64_t held = whole.samples.Bytes();
    const QString refused =
        QStringLiteral("Файл %1 не открыт: запись не помещается в памяти (ей нужно около ")
            .arg(QDir::toNativeSeparators(path));
    struct TCase {
        const char* what;
        std::uint64_t budget;
        bool fits;
    };
    const TCase cases[] = {
        {"just what the rows take", held, true},
        {"a byte less", held - 1, false},
        {"a tenth of it, seen from the first chunk", held / 10, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TRecordRead read = TRecordReader::Read(path, c.budget);
        EXPECT_EQ(read.refused, !c.fits);
        EXPECT_EQ(read.samples.Size(), c.fits ? rows : 0u);
        if (c.fits) {
            EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
            continue;
        }
        EXPECT_EQ(read.badLine, 0);
        EXPECT_TRUE(read.error.startsWith(refused)) << read.error.toStdString();
        EXPECT_TRUE(read.error.endsWith(
            QStringLiteral("а можно занять не больше %1 МБ).").arg(c.budget >> 20)))
            << read.error.toStdString();
    }
}

} // namespace
