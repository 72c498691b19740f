/*
 * Turns a file's kind into the clause a message shows, for a path that should be a file or for one
 * that should be a folder. An empty clause means nothing is wrong. Problem looks the path up
 * through Kind and words the answer with the same limit, so the size named is the bound that was
 * applied.
 */
#include "platform/NamedFile.h"

namespace {

// Uses the largest unit that divides the bound exactly, so nothing is rounded: 1048576 gives "1
// МБ", 4096 gives "4 КБ", 1536 stays "1536 байт". The lower bounds keep 0 in bytes, since 0 is
// divisible by every unit.
QString SizeText(qint64 bytes) {
    if (bytes >= (qint64{1} << 20) && bytes % (qint64{1} << 20) == 0) {
        return QStringLiteral("%1 МБ").arg(bytes >> 20);
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return QStringLiteral("%1 КБ").arg(bytes >> 10);
    }
    return QStringLiteral("%1 байт").arg(bytes);
}

} // namespace

QString TNamedFile::Why(TKind kind, qint64 limit) {
    switch (kind) {
    case TKind::Regular:
        return QString();
    case TKind::Missing:
        return QStringLiteral("такого файла нет");
    case TKind::NoAccess:
        return QStringLiteral("нет прав на чтение");
    case TKind::Directory:
        return QStringLiteral("это папка, а не файл");
    case TKind::Fifo:
        return QStringLiteral("это именованный канал (FIFO), а не файл");
    case TKind::Device:
        return QStringLiteral("это устройство, а не файл");
    case TKind::Socket:
        return QStringLiteral("это сокет, а не файл");
    case TKind::OtherKind:
        return QStringLiteral("это не обычный файл");
    case TKind::TooLarge:
        // A caller that passes no limit gets the wording without a size.
        return limit > 0 ? QStringLiteral("он больше %1").arg(SizeText(limit))
                         : QStringLiteral("он слишком велик");
    case TKind::Unreadable:
        return QStringLiteral("ошибка чтения");
    }
    return QString();
}

QString TNamedFile::WhyNotFolder(TKind kind) {
    switch (kind) {
    case TKind::Directory:
        return QString();
    case TKind::Regular:
    // TooLarge is still a regular file, only one past its bound.
    case TKind::TooLarge:
        return QStringLiteral("это файл, а не папка");
    case TKind::Fifo:
        return QStringLiteral("это именованный канал (FIFO), а не папка");
    case TKind::Device:
        return QStringLiteral("это устройство, а не папка");
    case TKind::Socket:
        return QStringLiteral("это сокет, а не папка");
    case TKind::Missing:
        return QStringLiteral("такой папки нет");
    case TKind::NoAccess:
        return QStringLiteral("нет прав на доступ к ней");
    case TKind::OtherKind:
    case TKind::Unreadable:
        return QStringLiteral("это не папка");
    }
    return QString();
}

QString TNamedFile::Problem(const QString& path, qint64 limit) {
    return Why(Kind(path, limit), limit);
}
