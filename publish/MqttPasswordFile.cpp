#include "publish/MqttPasswordFile.h"

#include "platform/NamedFile.h"
#include "platform/OwnerOnlyFile.h"

namespace {

// A password is one line; a file of more is no password file.
constexpr qsizetype longestFile = 4096;

QByteArray FirstLine(const QByteArray& text) {
    QByteArray line = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

} // namespace

TMqttPasswordFile::TResult TMqttPasswordFile::Read(const QString& path) {
    // Never waits on a FIFO, never reads a device: both programs read this at start.
    TNamedFile::TContent content = TNamedFile::Read(path, longestFile);
    if (content.kind != TNamedFile::TKind::Regular) {
        return {TProblem::Unreadable, {}};
    }
    if (content.othersMayRead) {
        content.bytes.fill('\0');
        return {TProblem::Exposed, {}};
    }
    TResult result{TProblem::None, FirstLine(content.bytes)};
    content.bytes.fill('\0');
    return result;
}

bool TMqttPasswordFile::Write(const QString& path, const QByteArray& password) {
    // Only a regular file is replaced: opening a FIFO for writing would wait for a reader, and a
    // device or a folder is nowhere to keep a password.
    const TNamedFile::TKind kind = TNamedFile::Kind(path);
    if (kind != TNamedFile::TKind::Missing && kind != TNamedFile::TKind::Regular &&
        kind != TNamedFile::TKind::TooLarge) {
        return false;
    }
    // Mode 600 on Linux; on Windows an access list of the owner, the system and the
    // administrators alone.
    return TOwnerOnlyFile::Write(path, password + '\n');
}
