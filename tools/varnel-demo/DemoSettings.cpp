/*
 * Makes the demo's settings text from the previous one and a port, finds that port in the
 * simulator's output, and saves the result. DemoSettings and SimulatorPort work on strings alone;
 * WriteDemoSettings puts the reading and the saving around the first.
 */
#include "tools/varnel-demo/DemoSettings.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

const QString lineEnd = QStringLiteral("\r\n");

} // namespace

// [Main] is written anew, so other keys in the old one are dropped, while the remaining sections
// are carried over in their order.
QString DemoSettings(const QString& before, const QString& port) {
    QStringList kept;
    bool keep = false;
    bool hasParameters = false;
    QString text = before;
    text.remove(u'\r');
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (const QString& line : text.split(u'\n')) {
        // Lines before the first section belong to none and go with [Main].
        if (line.startsWith(u'[')) {
            keep = line != QLatin1String("[Main]");
            hasParameters = hasParameters || line == QLatin1String("[Parameters]");
        }
        if (keep)
            kept.append(line);
    }
    // Text ending in a line break splits into a last empty piece; kept, it would add a blank line
    // at each rewrite.
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    if (!hasParameters) {
        kept.append(QStringLiteral("[Parameters]"));
        kept.append(QStringLiteral(
            "Modes=Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности"));
    }
    QString result = QStringLiteral("[Main]") + lineEnd + QStringLiteral("Port=") + port + lineEnd +
                     QStringLiteral("Rate=9600") + lineEnd;
    for (const QString& line : kept)
        result += line + lineEnd;
    return result;
}

QString SimulatorPort(const QString& printed) {
    QString text = printed;
    text.remove(u'\r');
    const QStringList lines = text.split(u'\n');
    // The last piece may be a line still being written.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("Port=")))
            return lines[i].mid(5).trimmed();
    }
    // Null until a whole port line has come.
    return QString();
}

namespace {

QString ReadWhole(const QString& path) {
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
        // An unreadable file counts as empty, which gives fresh settings.
        return QString();
    }
    return QString::fromUtf8(old.readAll());
}

} // namespace

// QSaveFile replaces the file only at commit, so a failed write leaves the old settings in place.
bool WriteDemoSettings(const QString& path, const QString& port) {
    const QByteArray bytes = DemoSettings(ReadWhole(path), port).toUtf8();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
