#include "platform/Exception.h"

TException::TException(const QString& message, const QString& detail)
    : message(message), detail(detail), utf8(message.toUtf8()) {}

QString TException::MessageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const TException*>(&error)) {
        return own->Message();
    }
    return QString::fromUtf8(error.what());
}

QString TException::DetailOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const TException*>(&error)) {
        return own->Detail();
    }
    return QString();
}
