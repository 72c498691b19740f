#pragma once

#include "publish/MqttFailure.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// One round of connection attempts over the addresses the broker's name resolved to, each in
// turn. What an address failed with is kept and told only once none is left, so that a name of
// two addresses, one that refuses and one the broker listens on ("localhost" on ::1 and
// 127.0.0.1), connects with nothing said.
class TMqttAddressRound {
public:
    void Begin(QList<QHostAddress> resolved);
    // The next address, as libmosquitto takes it; false when the round is over.
    bool Next(QByteArray& address);
    // The address just tried, once more (in another protocol).
    void Again() { --next; }
    // The address just tried failed so: a failure the broker or the handshake named outlives a
    // plain "unreachable" of another address.
    void NoteFailure(TMqttFailure failure);
    // The broker answered: what it said is told already, and its other addresses would say the
    // same.
    void Forget() { failure = TMqttFailure::None; }
    // What the round that is over tells, given what is told now: None to leave that as it is.
    TMqttFailure Outcome(TMqttFailure told) const;

private:
    QList<QHostAddress> addresses;
    qsizetype next = 0;
    TMqttFailure failure = TMqttFailure::None;
};
