/*
 * Tells the program's own errors from foreign ones by dynamic type, so that a text, a reason and a
 * kind can be had from either.
 */
#include "platform/Exception.h"

#include <utility>

// The UTF-8 copy is kept as a member because what() returns a pointer into it.
TException::TException(const QString& message, const QString& detail, TFailureKind kind,
                       int exceptionCode)
    : message(message), detail(detail), utf8(message.toUtf8()), kind(kind),
      exceptionCode(exceptionCode) {}

TException TException::WithMessage(const QString& newMessage, const QString& newDetail) const {
    return TException(newMessage, newDetail, kind, exceptionCode);
}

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

TFailureKind TException::KindOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const TException*>(&error)) {
        return own->Kind();
    }
    return TFailureKind::Internal;
}

// Needs a non-null pointer: rethrowing a null one is undefined.
TException TException::Of(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const TException& own) {
        // Must stay ahead of the next handler: TException is itself a std::exception and would
        // lose its detail, kind and code there.
        return own;
    } catch (const std::exception& foreign) {
        return TException(MessageOf(foreign));
    } catch (...) {
        return TException(QStringLiteral("Неизвестная ошибка."));
    }
}
