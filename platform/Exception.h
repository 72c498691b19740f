#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// What went wrong, as the code that decides what to do next needs it: the text the user reads
// says the same in other words, but a decision is never read back from a text.
enum class TFailureKind {
    // The instrument did not answer in time.
    NoAnswer,
    // An answer came but failed its check (CRC, size).
    BadAnswer,
    // The instrument answered with a Modbus exception: it is there and refuses.
    ExceptionAnswer,
    // The port went away under the link, or was not open when it was read.
    PortGone,
    // The port refused a write.
    WriteFailed,
    // Opening the port: the user may not open the device.
    AccessRefused,
    // Opening the port: nothing is there (adapter unplugged, name wrong or empty).
    NoSuchDevice,
    // Opening the port: another program holds it.
    Busy,
    // Opening the port: the file is there but is no serial device.
    NotSerial,
    // Opening the port: any other refusal of the system.
    OpenRefused,
    // Setting the port: a network address that cannot be one (no port, port 0, unknown scheme).
    BadAddress,
    // The program's own failure: a value it could not handle, a broken invariant.
    Internal,
};

// The one error type of the system: it carries the text that the user reads, and where the
// system gave a reason, a second text with that reason and what the user can do about it; and
// beside them the kind of failure, and for an exception answer its code.
class TException : public std::exception {
public:
    explicit TException(const QString& message, const QString& detail = QString(),
                        TFailureKind kind = TFailureKind::Internal, int exceptionCode = 0);
    TException(TFailureKind kind, const QString& message, const QString& detail = QString())
        : TException(message, detail, kind) {}

    const QString& Message() const noexcept { return message; }
    // Empty when there is nothing more to say than the message.
    const QString& Detail() const noexcept { return detail; }
    TFailureKind Kind() const noexcept { return kind; }
    // The Modbus exception code of an exception answer; 0 for every other kind.
    int ExceptionCode() const noexcept { return exceptionCode; }
    const char* what() const noexcept override { return utf8.constData(); }

    // The same failure told with another message, keeping its kind and code.
    TException WithMessage(const QString& newMessage, const QString& newDetail) const;

    // The user-visible text of any escaped error, ours or the library's.
    static QString MessageOf(const std::exception& error);
    // The reason an escaped error carries; empty for the library's.
    static QString DetailOf(const std::exception& error);
    // The kind of any escaped error: the library's own are the program's own failure.
    static TFailureKind KindOf(const std::exception& error);
    // Any caught error as the user reads it: ours as it is, the library's with its what() as the
    // text, anything else as "Неизвестная ошибка.".
    static TException Of(std::exception_ptr error);

private:
    QString message;
    QString detail;
    QByteArray utf8;
    TFailureKind kind = TFailureKind::Internal;
    int exceptionCode = 0;
};
