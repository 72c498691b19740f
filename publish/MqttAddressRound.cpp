#include "publish/MqttAddressRound.h"

void TMqttAddressRound::Begin(QList<QHostAddress> resolved) {
    addresses = std::move(resolved);
    next = 0;
    failure = TMqttFailure::None;
}

bool TMqttAddressRound::Next(QByteArray& address) {
    if (next >= addresses.size()) {
        return false;
    }
    address = addresses[next++].toString().toLatin1();
    return true;
}

void TMqttAddressRound::NoteFailure(TMqttFailure addressFailed) {
    if (failure == TMqttFailure::None || failure == TMqttFailure::Unreachable) {
        failure = addressFailed;
    }
}

TMqttFailure TMqttAddressRound::Outcome(TMqttFailure told) const {
    // A failure the broker or the handshake named stays told over a plain "unreachable".
    const bool toldPlainly = told == TMqttFailure::None || told == TMqttFailure::HostNotFound ||
                             told == TMqttFailure::Unreachable ||
                             told == TMqttFailure::ClosesAtOnce ||
                             told == TMqttFailure::SessionTakenOver;
    if (failure != TMqttFailure::None && (failure != TMqttFailure::Unreachable || toldPlainly)) {
        return failure;
    }
    return TMqttFailure::None;
}
