/*
 * Splits a record file into header, rows and unfinished tail and parses its numeric fields,
 * reporting the format rules it finds broken as test failures while still returning a result.
 */
#include "tests/app/RecordTestBase.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <gtest/gtest.h>
#include <string>

TRecord ReadRecord(const QString& path, QChar separator) {
    QFile file(path);
    TRecord record;
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return record;
    }
    QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    bytes.remove(0, 3);
    QList<QByteArray> lines = bytes.split('\n');
    // split yields at least one piece, so even an empty file has one to take; a final line break
    // leaves that piece empty.
    record.rest = lines.takeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        EXPECT_TRUE(line.endsWith('\r'));
        line.chop(1);
        const QStringList fields = QString::fromUtf8(line).split(separator);
        if (i == 0) {
            record.header = fields;
        } else {
            record.rows.append(fields);
        }
    }
    return record;
}

float Single(const QString& text) {
    std::string plain = text.toStdString();
    // from_chars reads only a decimal point, so 4,326 has to become 4.326 first.
    std::replace(plain.begin(), plain.end(), ',', '.');
    float value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == plain.data() + plain.size()) << plain;
    return value;
}
