#include "tests/support/NonRegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include <windows.h>

// Windows itself makes only a folder and a huge file here: it has no FIFO a plain open waits on
// and no /dev, and a symbolic link needs a right a plain user has not. Under wine, the host's own
// FIFOs, devices and links reach a Windows program through the drive's folders, as a pipe, a
// device and a link (a reparse point) are to Windows: they are made with the host's mkfifo and
// ln, so that the tests of a name that is no file meet under wine what they meet on Linux.

namespace {

// Where `path` is on the host, under wine; empty elsewhere.
QByteArray HostPath(const QString& path) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto unixName = kernel == nullptr
                              ? nullptr
                              : reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
                                    ::GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return {};
    }
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    char* found = unixName(name.c_str());
    if (found == nullptr) {
        return {};
    }
    QByteArray host(found);
    ::HeapFree(::GetProcessHeap(), 0, found);
    return host;
}

// Runs one of the host's tools to its end, under wine; false elsewhere or when it fails. Wine's
// own spawn, since a host program started through CreateProcess has no handle to wait on.
bool RunHostTool(QList<QByteArray> command) {
    using TSpawn = LONG(CDECL*)(char* const*, int);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto spawn = ntdll == nullptr ? nullptr
                                        : reinterpret_cast<TSpawn>(reinterpret_cast<void*>(
                                              ::GetProcAddress(ntdll, "__wine_unix_spawnvp")));
    std::vector<char*> arguments;
    for (QByteArray& argument : command) {
        if (argument.isEmpty()) {
            return false;
        }
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    return spawn != nullptr && spawn(arguments.data(), 1) == 0;
}

bool HostFifo(const QString& path) {
    return RunHostTool({"/usr/bin/mkfifo", HostPath(path)});
}

bool HostLink(const QByteArray& target, const QString& path) {
    return RunHostTool({"/usr/bin/ln", "-s", target, HostPath(path)});
}

} // namespace

bool MakeNonRegularFile(TNonRegularFile kind, const QString& path) {
    const QString beside = path + QStringLiteral(".target");
    switch (kind) {
    case TNonRegularFile::Fifo:
        return HostFifo(path);
    case TNonRegularFile::LinkToZero:
        return HostLink("/dev/zero", path);
    case TNonRegularFile::LinkToNull:
        return HostLink("/dev/null", path);
    case TNonRegularFile::Directory:
        return QDir().mkdir(path);
    case TNonRegularFile::LinkToFifo:
        return HostFifo(beside) && HostLink(HostPath(beside), path);
    case TNonRegularFile::LinkToDirectory:
        return QDir().mkdir(beside) && HostLink(HostPath(beside), path);
    case TNonRegularFile::Huge: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64{64} << 20);
    }
    }
    return false;
}

QString Fingerprint(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        // Qt sees no file in a FIFO or a link to a device of the host's, which its folder lists.
        const bool listed =
            info.dir()
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .contains(info.fileName());
        return listed ? QStringLiteral("no file of Qt's") : QStringLiteral("missing");
    }
    if (info.isDir()) {
        return QStringLiteral("folder: ") +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                   .join(QChar(','));
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly)) {
        hash.addData(&file);
    }
    return QStringLiteral("file of %1 bytes, %2")
        .arg(info.size())
        .arg(QString::fromLatin1(hash.result().toHex()));
}
