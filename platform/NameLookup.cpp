#include "platform/NameLookup.h"

#include <QMetaObject>
#include <QObject>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct TNameLookup::TShared {
    std::mutex lock;
    // The owner and its receiver while the owner lives; null after, so that a thread that
    // finishes later posts nothing.
    TNameLookup* owner = nullptr;
    QObject* receiver = nullptr;
    std::uint64_t lastId = 0;
    // The lookup whose result the owner waits for; 0 for none.
    std::uint64_t awaited = 0;
    // The lookup whose thread runs, which a new ask of the same name joins.
    std::uint64_t runningId = 0;
    QString runningHost;
    // A result that came when nobody waited for it any more, kept for the next ask.
    bool hasLate = false;
    QString lateHost;
    TResult late;
    std::chrono::steady_clock::time_point lateAt;
};

namespace {

using TClock = std::chrono::steady_clock;

} // namespace

void TNameLookup::Run(const std::shared_ptr<TShared>& shared, std::uint64_t id,
                      const QString& host) {
    const TResult result = Resolve(host);
    const std::lock_guard guard(shared->lock);
    if (shared->runningId == id) {
        shared->runningId = 0;
    }
    if (shared->receiver != nullptr && shared->awaited == id) {
        Post(*shared, id, result);
        return;
    }
    shared->hasLate = true;
    shared->lateHost = host;
    shared->late = result;
    shared->lateAt = TClock::now();
}

// The shared lock is held, so the owner and its receiver are alive.
void TNameLookup::Post(TShared& shared, std::uint64_t id, const TResult& result) {
    TNameLookup* const owner = shared.owner;
    QMetaObject::invokeMethod(
        shared.receiver, [owner, id, result] { owner->Deliver(id, result); }, Qt::QueuedConnection);
}

TNameLookup::TNameLookup()
    : shared(std::make_shared<TShared>()), receiver(std::make_unique<QObject>()) {
    shared->owner = this;
    shared->receiver = receiver.get();
}

TNameLookup::~TNameLookup() {
    {
        const std::lock_guard guard(shared->lock);
        shared->owner = nullptr;
        shared->receiver = nullptr;
        shared->awaited = 0;
    }
    // Results already posted go with the receiver.
    receiver.reset();
}

void TNameLookup::Start(const QString& host, std::function<void(const TResult&)> done) {
    pending = std::move(done);
    std::uint64_t id = 0;
    {
        const std::lock_guard guard(shared->lock);
        id = ++shared->lastId;
        shared->awaited = id;
        if (shared->runningId != 0 && shared->runningHost == host) {
            shared->awaited = shared->runningId;
            return;
        }
        const bool lateFits = shared->hasLate && shared->lateHost == host &&
                              TClock::now() - shared->lateAt < std::chrono::milliseconds(reuseMs);
        if (lateFits) {
            shared->hasLate = false;
            Post(*shared, id, shared->late);
            return;
        }
        shared->hasLate = false;
        shared->runningId = id;
        shared->runningHost = host;
    }
    try {
        // Detached: nothing joins it, so an exit never waits on the resolver.
        std::thread([shared = shared, id, host] { Run(shared, id, host); }).detach();
    } catch (const std::system_error& error) {
        TResult refused;
        refused.systemText = QString::fromLocal8Bit(error.what());
        const std::lock_guard guard(shared->lock);
        shared->runningId = 0;
        Post(*shared, id, refused);
    }
}

void TNameLookup::Cancel() {
    const std::lock_guard guard(shared->lock);
    shared->awaited = 0;
}

bool TNameLookup::IsRunning() const {
    const std::lock_guard guard(shared->lock);
    return shared->awaited != 0;
}

void TNameLookup::Deliver(std::uint64_t id, const TResult& result) {
    {
        const std::lock_guard guard(shared->lock);
        if (shared->awaited != id) {
            return;
        }
        shared->awaited = 0;
    }
    const auto done = std::exchange(pending, nullptr);
    if (done) {
        done(result);
    }
}

QList<QHostAddress> TNameLookup::Interleaved(const QList<QHostAddress>& addresses) {
    const auto known = std::find_if(addresses.begin(), addresses.end(),
                                    [](const QHostAddress& each) { return !each.isNull(); });
    if (known == addresses.end()) {
        return {};
    }
    const QAbstractSocket::NetworkLayerProtocol first = known->protocol();
    QList<QHostAddress> same;
    QList<QHostAddress> other;
    for (const QHostAddress& address : addresses) {
        if (address.isNull()) {
            continue;
        }
        QList<QHostAddress>& family = address.protocol() == first ? same : other;
        if (!same.contains(address) && !other.contains(address)) {
            family.append(address);
        }
    }
    QList<QHostAddress> order;
    for (qsizetype i = 0; i < same.size() || i < other.size(); ++i) {
        if (i < same.size()) {
            order.append(same[i]);
        }
        if (i < other.size()) {
            order.append(other[i]);
        }
    }
    return order;
}

TNameLookup::TResult TNameLookup::Resolve(const QString& host) {
    // The name as the resolver takes it: an international one in its ASCII form.
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty()) {
        TResult result;
        result.outcome = TOutcome::NotFound;
        return result;
    }
    TResult result = AskSystem(name);
    result.addresses = Interleaved(result.addresses);
    if (result.outcome == TOutcome::Found && result.addresses.isEmpty()) {
        result.outcome = TOutcome::NotFound;
    }
    return result;
}
