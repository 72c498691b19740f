#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the system: it carries the text that the user reads.
class TException : public std::exception {
public:
    explicit TException(const QString& message);

    const QString& Message() const noexcept { return message; }
    const char* what() const noexcept override { return utf8.constData(); }

    // The user-visible text of any escaped error, ours or the library's.
    static QString MessageOf(const std::exception& error);

private:
    QString message;
    QByteArray utf8;
};
