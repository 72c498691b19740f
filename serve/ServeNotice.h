#pragma once

#include "platform/InstanceLock.h"

#include <QString>
#include <memory>
#include <optional>

// The small file a serving program keeps beside its settings while it serves ("Доступ.txt": the
// port it holds, the address it serves it on for this machine, its process), so that a panel
// of this machine asked to open that port can offer to connect through it rather than say only
// that the port is taken. Believed only while the program that wrote it still holds the
// folder's serving lock, with the process id the file names, and only for an address of this
// machine: a file left by a program that died, or written by anyone else, sends nobody
// anywhere.
class TServeNotice {
public:
    // A program of this machine that serves a port.
    struct TServer {
        // "varnel-recorder", or "varnel" for a panel.
        QString program;
        // The profile's name; empty for the folder without one.
        QString profile;
        // The address to connect to: "tcp://127.0.0.1:5020".
        QString address;
    };

    static const QString fileName;

    // In `folder`, the serving program's own; writes nothing yet.
    explicit TServeNotice(const QString& folder);
    TServeNotice(const TServeNotice&) = delete;
    TServeNotice& operator=(const TServeNotice&) = delete;
    ~TServeNotice();

    // Holds the folder's serving lock and says that `port` is served on `address` by `program`.
    // False when another holds the lock or the file cannot be written: the serving goes on, only
    // untold.
    bool Write(const QString& port, const QString& address, const QString& program);
    void Remove();

    // The program of this machine, not this process, that serves `port` (a serial port's name:
    // an address is never held), among the folder without a profile and every profile's.
    static std::optional<TServer> Find(const QString& port);
    // The question the panel asks of it.
    static QString OfferText(const TServer& server);

private:
    QString folder;
    std::unique_ptr<TInstanceLock> lock;
    bool written = false;
};
