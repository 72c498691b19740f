#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the system: it carries the text that the user reads, and where the
// system gave a reason, a second text with that reason and what the user can do about it.
class TException : public std::exception {
public:
    explicit TException(const QString& message, const QString& detail = QString());

    const QString& Message() const noexcept { return message; }
    // Empty when there is nothing more to say than the message.
    const QString& Detail() const noexcept { return detail; }
    const char* what() const noexcept override { return utf8.constData(); }

    // The user-visible text of any escaped error, ours or the library's.
    static QString MessageOf(const std::exception& error);
    // The reason an escaped error carries; empty for the library's.
    static QString DetailOf(const std::exception& error);

private:
    QString message;
    QString detail;
    QByteArray utf8;
};
