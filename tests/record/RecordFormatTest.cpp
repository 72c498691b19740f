#include "record/RecordFormat.h"

#include <QStringList>
#include <bit>
#include <charconv>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

float ReadBack(const QString& text) {
    std::string plain = text.toStdString();
    for (char& c : plain) {
        if (c == ',') {
            c = '.';
        }
    }
    float value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    EXPECT_EQ(result.ptr, plain.data() + plain.size()) << plain;
    return value;
}

struct TNumberCase {
    float value;
    const char* point;
    const char* comma;
};

TEST(RecordFormat, NumbersAreTheShortestTextThatReadsBackAsTheSameSingle) {
    const TNumberCase cases[] = {
        {230.0f, "230", "230"},
        {1.5f, "1.5", "1,5"},
        {0.87f, "0.87", "0,87"},
        {300.149993896484375f, "300.15", "300,15"},
        {-230.0f, "-230", "-230"},
        {0.1f, "0.1", "0,1"},
        // The decoder's zero: 2^-127, a subnormal single.
        {std::bit_cast<float>(std::uint32_t{0x00400000}), "5.877472e-39", "5,877472e-39"},
        {3.4028235e38f, "3.4028235e+38", "3,4028235e+38"},
        {1e-5f, "1e-05", "1e-05"},
        {16777216.0f, "16777216", "16777216"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(TRecordFormat::NumberText(c.value, QChar('.')), QString::fromLatin1(c.point));
        EXPECT_EQ(TRecordFormat::NumberText(c.value, QChar(',')), QString::fromLatin1(c.comma));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadBack(QString::fromLatin1(c.comma))),
                  std::bit_cast<std::uint32_t>(c.value));
    }
}

TEST(RecordFormat, EverySingleOfAWideSweepReadsBackBitForBit) {
    // Every 4099th bit pattern of the finite singles, both signs.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 4099) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits) | sign);
            const QString text = TRecordFormat::NumberText(value, QChar(','));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ReadBack(text)),
                      std::bit_cast<std::uint32_t>(value))
                << text.toStdString();
        }
    }
}

struct TTimeCase {
    qint64 msecs;
    int offset;
    const char* text;
};

TEST(RecordFormat, TimesAreLocalIso8601WithMillisecondsAndOffset) {
    // 2026-12-17T07:42:05.123Z
    const qint64 base = 1797493325123;
    const TTimeCase cases[] = {
        {base, 3 * 3600, "2026-12-17T10:42:05.123+03:00"},
        {base, 0, "2026-12-17T07:42:05.123+00:00"},
        {base, -5 * 3600, "2026-12-17T02:42:05.123-05:00"},
        {base, 5 * 3600 + 1800, "2026-12-17T13:12:05.123+05:30"},
        {base, -(9 * 3600 + 1800), "2026-12-16T22:12:05.123-09:30"},
        {base - 123, 14 * 3600, "2026-12-17T21:42:05.000+14:00"},
        // Past midnight into a new year.
        {1798761599999, 3600, "2027-01-01T00:59:59.999+01:00"},
        // A leap day.
        {1709164800007, 0, "2024-02-29T00:00:00.007+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRecordFormat::TimeText(c.msecs, c.offset), QString::fromLatin1(c.text));
    }
}

TEST(RecordFormat, HeaderAndRowsFollowTheDecimalSeparator) {
    TSample sample;
    sample.time = 1797493325123;
    sample.utcOffset = 3 * 3600;
    sample.values = {230.0f, 1.5f, 300.149993896484375f, 345.0f, 0.87f};
    sample.voltageLimit = 300;
    sample.amperageLimit = 2.5f;

    const TRecordFormat comma(QChar(','));
    EXPECT_EQ(comma.FieldSeparator(), QChar(';'));
    EXPECT_EQ(comma.Header(),
              QByteArray("\xEF\xBB\xBF") +
                  QStringLiteral("Время;Напряжение (V);Ток (A);Активная мощность (W);"
                                 "Полная мощность (V•A);Коэф. мощности;"
                                 "Предел по напряжению (V);Предел по току (A)\r\n")
                      .toUtf8());
    EXPECT_EQ(comma.Row(sample),
              QByteArray("2026-12-17T10:42:05.123+03:00;230;1,5;300,15;345;0,87;300;2,5\r\n"));

    const TRecordFormat point(QChar('.'));
    EXPECT_EQ(point.FieldSeparator(), QChar(','));
    EXPECT_TRUE(point.Header().startsWith(
        QByteArray("\xEF\xBB\xBF") + QStringLiteral("Время,Напряжение (V),Ток (A),").toUtf8()));
    EXPECT_EQ(point.Row(sample),
              QByteArray("2026-12-17T10:42:05.123+03:00,230,1.5,300.15,345,0.87,300,2.5\r\n"));
}

TEST(RecordFormat, FieldsAreQuotedOnlyWhereCsvNeedsIt) {
    const TRecordFormat point(QChar('.'));
    const TRecordFormat comma(QChar(','));
    EXPECT_EQ(point.Field(QStringLiteral("1,5")), QStringLiteral("\"1,5\""));
    EXPECT_EQ(comma.Field(QStringLiteral("1,5")), QStringLiteral("1,5"));
    EXPECT_EQ(comma.Field(QStringLiteral("a;b")), QStringLiteral("\"a;b\""));
    EXPECT_EQ(point.Field(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(point.Field(QStringLiteral("two\nlines")), QStringLiteral("\"two\nlines\""));
    EXPECT_EQ(point.Field(QStringLiteral("Коэф. мощности")), QStringLiteral("Коэф. мощности"));
}

} // namespace
