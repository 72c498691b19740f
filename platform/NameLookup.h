#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// A host name resolved on a thread of its own that nothing ever waits for: the system's
// resolver may block for as long as its name servers give it (tens of seconds when none
// answers), and a stop or the program's exit must not wait for that. Qt's own lookups run on a
// pool that the exit joins, so they are not used. The result comes back in the event loop of
// the thread that asked, or not at all once the lookup is cancelled or its owner is gone.
class TNameLookup {
public:
    enum class TOutcome {
        Found,
        // The name servers answered that there is no such name.
        NotFound,
        // No name server answered (the system's resolver gave up waiting).
        NoAnswer,
        // Any other refusal; `systemText` says what the system said.
        Failed,
    };

    struct TResult {
        TOutcome outcome = TOutcome::Failed;
        // In the order to try them: the families taken in turn, the system's preference first.
        QList<QHostAddress> addresses;
        QString systemText;
    };

    // A finished result of the same name is used again for this long, so that a name server
    // slower than a try's limit still lets the next try through.
    static constexpr int reuseMs = 30000;

    TNameLookup();
    TNameLookup(const TNameLookup&) = delete;
    TNameLookup& operator=(const TNameLookup&) = delete;
    // Drops any result still to come; the lookup's thread ends on its own.
    ~TNameLookup();

    // Resolves `host` and calls `done` from the event loop. A lookup of the same name still
    // under way is joined rather than asked again, so a name server that never answers holds
    // one thread however often it is asked. Never calls `done` from inside Start.
    void Start(const QString& host, std::function<void(const TResult&)> done);
    // `done` is not called for the lookup under way; its thread runs on to its end.
    void Cancel();
    bool IsRunning() const;

    // The system's resolver, blocking.
    static TResult Resolve(const QString& host);
    // The families taken in turn (RFC 8305), the first address's family first.
    static QList<QHostAddress> Interleaved(const QList<QHostAddress>& addresses);

private:
    struct TShared;

    // getaddrinfo for an ASCII name, each system's own: the outcome and the addresses as the
    // system gives them.
    static TResult AskSystem(const QByteArray& name);

    static void Run(const std::shared_ptr<TShared>& shared, std::uint64_t id, const QString& host);
    static void Post(TShared& shared, std::uint64_t id, const TResult& result);
    void Deliver(std::uint64_t id, const TResult& result);

    std::shared_ptr<TShared> shared;
    // Lives in the asking thread; results are posted to it.
    std::unique_ptr<QObject> receiver;
    std::function<void(const TResult&)> pending;
};
