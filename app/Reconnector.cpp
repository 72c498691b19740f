#include "app/Reconnector.h"

#include "platform/Exception.h"
#include "platform/PortFailure.h"

#include <array>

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

bool TReconnector::IsCurableLinkFailure(const std::exception& error) {
    // The link's own words for these; everything else it reports comes from the instrument's
    // exception answer or from the window's handling of an answer that arrived intact.
    static const std::array<QString, 4> curable{
        QStringLiteral("Нет соединения"),
        QStringLiteral("Неизвестная ошибка."),
        QStringLiteral("Порт не открыт"),
        QStringLiteral("Ошибка чтения из порта"),
    };
    const QString message = TException::MessageOf(error);
    for (const QString& text : curable) {
        if (message == text) {
            return true;
        }
    }
    return false;
}

bool TReconnector::IsCurableOpenFailure(const std::exception& error, const QString& port) {
    // The link keeps the port's reason only as the detail the user reads; the same reason gives
    // the same words for the same port.
    const QString detail = TException::DetailOf(error);
    if (detail.isEmpty()) {
        return true;
    }
    for (const TPortFailure::TReason reason :
         {TPortFailure::TReason::AccessRefused, TPortFailure::TReason::NotSerial}) {
        if (detail == TPortFailure::Error(reason, port).Detail()) {
            return false;
        }
    }
    return true;
}
