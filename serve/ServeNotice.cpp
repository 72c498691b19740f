/*
 * Lets a program serving a port leave word of it in a folder, and lets another find that word by
 * port. Write takes a lock in the folder, then writes a small Key=Value file; the lock, held while
 * serving, is what shows the file is current. Find tries the folder without a profile, then those
 * of valid profiles, and ReadIn accepts a file whose lock another process holds under the pid it
 * names. Remove undoes Write.
 */
#include "serve/ServeNotice.h"

#include "platform/NamedFile.h"
#include "platform/OutsideText.h"
#include "platform/PortAddress.h"
#include "platform/PortIdentity.h"
#include "settings/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QStringList>

const QString TServeNotice::fileName = QStringLiteral("Доступ.txt");

namespace {

const QString lockName = QStringLiteral(".serve.lock");
// Far beyond the few lines it holds.
constexpr qint64 noticeLimit = 4096;

QString Value(const QStringList& lines, const QString& key) {
    // With the equals sign in the prefix, Port does not match a longer key. The first match wins,
    // and a missing key reads the same as an empty value.
    const QString prefix = key + QChar('=');
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed();
        }
    }
    return QString();
}

// Only an address of this machine is connected to on a file's word.
bool IsOwnAddress(const QString& address) {
    const TPortAddress parsed = [&address] {
        try {
            return TPortAddress::Parse(address);
        } catch (...) {
            return TPortAddress();
        }
    }();
    if (parsed.protocol != TPortAddress::TProtocol::ModbusTcp || parsed.port == 0) {
        return false;
    }
    // Built from text without a lookup, so a host name gives a null address and is refused.
    const QHostAddress host(parsed.host);
    if (host.isNull()) {
        return false;
    }
    return host.isLoopback() || QNetworkInterface::allAddresses().contains(host);
}

std::optional<TServeNotice::TServer> ReadIn(const QString& folder, const QString& profile,
                                            const QString& portKey) {
    const TNamedFile::TContent content =
        TNamedFile::Read(folder + QChar('/') + TServeNotice::fileName, noticeLimit);
    if (content.kind != TNamedFile::TKind::Regular) {
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(content.bytes).split(QChar('\n'));
    const QString port = Value(lines, QStringLiteral("Port"));
    // Compared before the lock is touched, so a notice for another port is neither locked nor
    // removed.
    if (port.isEmpty() || TPortIdentity::Key(port) != portKey) {
        return std::nullopt;
    }
    TInstanceLock lock(folder, lockName);
    // The removal happens under the lock: a new server must hold it before writing, so its fresh
    // file cannot be the one deleted.
    if (lock.TryLock()) {
        // Its program died serving: the file says nothing true any more.
        QFile::remove(folder + QChar('/') + TServeNotice::fileName);
        lock.Unlock();
        return std::nullopt;
    }
    // The file must come from the present holder. If it says Pid=100 while process 200 holds the
    // lock, it is passed over, and so is this process's own notice.
    const qint64 pid = lock.HolderPid();
    if (!lock.HeldByOther() || pid == 0 || pid == QCoreApplication::applicationPid() ||
        Value(lines, QStringLiteral("Pid")) != QString::number(pid)) {
        return std::nullopt;
    }
    const QString address = Value(lines, QStringLiteral("Address"));
    if (!IsOwnAddress(address)) {
        return std::nullopt;
    }
    const QString program = Value(lines, QStringLiteral("Program"));
    return TServeNotice::TServer{program.isEmpty() ? QStringLiteral("varnel-recorder") : program,
                                 profile, address};
}

} // namespace

TServeNotice::TServeNotice(const QString& folder) : folder(folder) {}

TServeNotice::~TServeNotice() {
    Remove();
}

bool TServeNotice::Write(const QString& port, const QString& address, const QString& program) {
    if (folder.isEmpty()) {
        return false;
    }
    if (!lock) {
        lock = std::make_unique<TInstanceLock>(folder, lockName);
        if (!lock->TryLock()) {
            lock.reset();
            return false;
        }
    }
    // Written aside and put in place by commit, so a reader meets the old file or the whole new
    // one. A failed write shows up in commit's result.
    QSaveFile file(folder + QChar('/') + fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QString text = QStringLiteral("Program=%1\nPort=%2\nAddress=%3\nPid=%4\n")
                             .arg(program, port, address)
                             .arg(QCoreApplication::applicationPid());
    file.write(text.toUtf8());
    written = file.commit();
    return written;
}

void TServeNotice::Remove() {
    // The file goes before the lock: were the lock released first, another server could take it
    // and have its new notice deleted here.
    if (written) {
        QFile::remove(folder + QChar('/') + fileName);
        written = false;
    }
    if (lock) {
        lock->Unlock();
        lock.reset();
    }
}

std::optional<TServeNotice::TServer> TServeNotice::Find(const QString& port) {
    if (port.isEmpty() || TPortAddress::HasScheme(port)) {
        return std::nullopt;
    }
    // No Documents folder: no notice, and never one at the drive's root.
    const QString folder = TProfile::Folder(QString());
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const QString key = TPortIdentity::Key(port);
    if (auto found = ReadIn(folder, QString(), key)) {
        return found;
    }
    const QString profiles = folder + QStringLiteral("/Профили");
    for (const QString& name : QDir(profiles).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!TProfile::IsValidName(name)) {
            continue;
        }
        if (auto found = ReadIn(TProfile::Folder(name), name, key)) {
            return found;
        }
    }
    return std::nullopt;
}

QString TServeNotice::OfferText(const TServer& server) {
    // The program name comes from a file and is escaped; a profile name from Find has passed
    // IsValidName.
    const QString who = server.profile.isEmpty()
                            ? TOutsideText::Escaped(server.program)
                            : QStringLiteral("%1 (профиль %2)")
                                  .arg(TOutsideText::Escaped(server.program), server.profile);
    return QStringLiteral("Порт занят %1, который открывает к нему доступ: подключиться через "
                          "него?")
        .arg(who);
}
