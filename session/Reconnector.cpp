#include "session/Reconnector.h"

#include "platform/Exception.h"

TReconnector::TReconnector(TComponentFactory& owner) : timer(owner.CreateTimer()) {
    timer->SetEnabled(false);
    timer->OnTimer = [this] { Tick(); };
}

TReconnector::~TReconnector() {
    timer->OnTimer = nullptr;
    timer->SetEnabled(false);
}

void TReconnector::Begin(const QDateTime& now) {
    since = now;
    Schedule(firstRetryMs);
}

void TReconnector::Retry() {
    if (state == TState::Idle) {
        return;
    }
    Schedule(retryMs);
}

void TReconnector::End() {
    timer->SetEnabled(false);
    state = TState::Idle;
    since = QDateTime();
}

void TReconnector::Schedule(int milliseconds) {
    state = TState::Waiting;
    // Disabled first: enabling a running timer would keep its old tick.
    timer->SetEnabled(false);
    timer->SetInterval(milliseconds);
    timer->SetEnabled(true);
}

void TReconnector::Tick() {
    if (state == TState::Idle) {
        timer->SetEnabled(false);
        return;
    }
    // Due, or a try that never ended: either way a new try, with its limit.
    Schedule(tryLimitMs);
    state = TState::Trying;
    if (OnTry) {
        OnTry();
    }
}

bool TReconnector::IsCurable(TFailureKind kind) {
    switch (kind) {
    case TFailureKind::NoAnswer:
    case TFailureKind::BadAnswer:
    case TFailureKind::PortGone:
    case TFailureKind::WriteFailed:
    case TFailureKind::NoSuchDevice:
    case TFailureKind::Busy:
    case TFailureKind::OpenRefused:
        return true;
    // The instrument is there and refuses; the user may not open the port; the device is no
    // serial port; the program failed on an answer that arrived intact: the same again.
    case TFailureKind::ExceptionAnswer:
    case TFailureKind::AccessRefused:
    case TFailureKind::NotSerial:
    case TFailureKind::BadAddress:
    case TFailureKind::Internal:
        return false;
    }
    return false;
}
