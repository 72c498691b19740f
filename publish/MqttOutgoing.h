#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>

// What waits to be handed to libmosquitto, oldest first: the readings, at most `readingLimit`
// of them (beyond it the oldest reading goes, and is counted), and of each retained topic (the
// availability, the discovery configs) only its newest message, so that the queue stays bounded
// however often the broker came and went.
class TMqttOutgoing {
public:
    struct TMessage {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        bool reading = false;
    };

    explicit TMqttOutgoing(int readingLimit) : readingLimit(readingLimit) {}

    // At the end. False when the oldest reading went to make room.
    bool Push(TMessage message);
    // Ahead of everything: what a new connection sends before the rest.
    void PushFront(TMessage message);
    bool IsEmpty() const { return messages.empty(); }
    const TMessage& Front() const { return messages.front(); }
    void PopFront();
    // Everything goes; the count of dropped readings stays.
    void Clear();

    int Size() const { return static_cast<int>(messages.size()); }
    int Readings() const { return readings; }
    qint64 Dropped() const { return dropped; }

private:
    // Of a retained topic only the newest message counts: the one queued before replaces nothing
    // but itself.
    void Replace(const TMessage& message);

    int readingLimit;
    std::deque<TMessage> messages;
    int readings = 0;
    qint64 dropped = 0;
};
