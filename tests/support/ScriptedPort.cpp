/*
 * Plays a serial port in memory. Calls are logged and pass through Check(), which throws whatever
 * failure a test has armed for that operation. Write() gives the bytes to the responder, Deliver()
 * cuts the reply into pieces and times them on the clock, and Receive() adds each to `input` and
 * raises OnRxChar, after which Read() takes the bytes out.
 */
#include "tests/support/ScriptedPort.h"

#include "platform/Exception.h"
#include "tests/support/VirtualClock.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

// `self` belongs to the port alone, and scheduled pieces hold only weak pointers to it, so they
// lapse when the port is destroyed. Without a clock, replies arrive at once.
TScriptedPort::TScriptedPort(TVirtualClock* clock)
    : clock(clock), self(std::make_shared<TScriptedPort*>(this)) {}

TScriptedPort::~TScriptedPort() = default;

// A count of 0 lets the call pass, a positive one is used up by one for each throw, and a negative
// one fails every time. After Fail(op, 1) the first call throws and the second passes. `message`
// is used only when nothing more specific was armed.
void TScriptedPort::Check(TPortOp op, const QString& message) {
    TFailure& failure = failures[static_cast<std::size_t>(op)];
    if (failure.times == 0) {
        return;
    }
    if (failure.times > 0) {
        --failure.times;
    }
    if (failure.foreign) {
        throw std::runtime_error("scripted failure");
    }
    if (failure.error) {
        throw *failure.error;
    }
    if (failure.reason) {
        throw TPortFailure::Error(*failure.reason, portName);
    }
    throw TException(message);
}

void TScriptedPort::Fail(TPortOp op, int times, bool foreign) {
    // The whole entry is replaced, so an operation has one armed failure at a time and the latest
    // call decides. `foreign` throws a std::runtime_error in place of a TException.
    failures[static_cast<std::size_t>(op)] = TFailure{times, foreign, {}, {}};
}

void TScriptedPort::FailOpen(TPortFailure::TReason reason, int times) {
    failures[static_cast<std::size_t>(TPortOp::Open)] = TFailure{times, false, {}, reason};
}

void TScriptedPort::FailWith(TPortOp op, const TException& error, int times) {
    failures[static_cast<std::size_t>(op)] = TFailure{times, false, error, {}};
}

void TScriptedPort::Open() {
    calls << QStringLiteral("Open");
    // Opening an open port is logged but does nothing else, and uses up no armed failure.
    if (open) {
        return;
    }
    // Comes before the test for a vanished device, so an armed failure is the one reported.
    Check(TPortOp::Open, QStringLiteral("Порт занят другой программой"));
    if (vanished) {
        throw TException(QStringLiteral("Попытка открыть несуществующий COM-порт"));
    }
    open = true;
    input.clear();
}

void TScriptedPort::Close() {
    calls << QStringLiteral("Close");
    if (!open) {
        return;
    }
    // A failed close throws before the state changes: the port stays open and keeps its unread
    // bytes.
    Check(TPortOp::Close, QStringLiteral("Ошибка закрытия порта"));
    open = false;
    input.clear();
}

int TScriptedPort::Read(std::uint8_t* buffer, int count) {
    calls << QStringLiteral("Read %1").arg(count);
    if (!open) {
        throw TException(QStringLiteral("Порт не открыт"));
    }
    Check(TPortOp::Read, QStringLiteral("Ошибка чтения из порта"));
    // Gives what is there without waiting: asked for 8 with 2 waiting, it returns 2, and a
    // negative count returns 0.
    const int taken = std::clamp(count, 0, static_cast<int>(input.size()));
    if (taken > 0) {
        std::memcpy(buffer, input.constData(), static_cast<std::size_t>(taken));
        input.remove(0, taken);
    }
    return taken;
}

int TScriptedPort::Write(const std::uint8_t* buffer, int count) {
    calls << QStringLiteral("Write %1").arg(count);
    if (!open) {
        throw TException(QStringLiteral("Порт не открыт"));
    }
    Check(TPortOp::Write, QStringLiteral("Ошибка записи в порт"));
    // QByteArray takes a negative size to mean a zero-terminated string, hence the floor at 0.
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), std::max(count, 0));
    // Reached only by writes that succeed; refused ones appear in `calls` alone. Without a clock
    // the time is 0.
    writes.append(TScriptedWrite{bytes, clock != nullptr ? clock->Now() : 0});
    if (responder) {
        const QByteArray reply = responder(bytes);
        if (!reply.isEmpty()) {
            Deliver(reply);
        }
    }
    return count;
}

void TScriptedPort::Deliver(const QByteArray& reply) {
    const int chunk = responseChunk > 0 ? responseChunk : static_cast<int>(reply.size());
    int delay = responseDelay;
    // A reply of 10 bytes with chunk 4, delay 30 and gap 5 goes out as 4, 4 and 2 bytes after 30,
    // 35 and 40 ms.
    for (int at = 0; at < reply.size(); at += chunk, delay += responseGap) {
        const QByteArray piece = reply.mid(at, chunk);
        if (clock == nullptr) {
            Receive(piece);
            continue;
        }
        std::weak_ptr<TScriptedPort*> weak = self;
        clock->Schedule(delay, [weak, piece] {
            if (auto port = weak.lock()) {
                (*port)->Receive(piece);
            }
        });
    }
}

void TScriptedPort::ClearBuffer(bool in, bool out) {
    calls << QStringLiteral("ClearBuffer %1")
                 .arg(in && out ? QStringLiteral("in out")
                      : in      ? QStringLiteral("in")
                      : out     ? QStringLiteral("out")
                                : QString());
    if (!open) {
        throw TException(QStringLiteral("Порт не открыт"));
    }
    Check(TPortOp::Clear, QStringLiteral("Ошибка очистки буфера"));
    // Written bytes are never held back, so `out` has nothing to clear and is only logged.
    if (in) {
        input.clear();
    }
}

void TScriptedPort::SetPort(const QString& port) {
    calls << QStringLiteral("SetPort %1").arg(port);
    // The name is fixed while the port is open; SetBaudRate() has no such limit.
    if (open) {
        throw TException(QStringLiteral("Порт открыт"));
    }
    Check(TPortOp::SetPort, QStringLiteral("Ошибка установки порта"));
    portName = port;
}

void TScriptedPort::SetBaudRate(int rate) {
    calls << QStringLiteral("SetBaudRate %1").arg(rate);
    Check(TPortOp::SetBaudRate, QStringLiteral("Ошибка установки скорости"));
    baudRate = rate;
}

void TScriptedPort::EnumComPorts(QStringList& list, QStringList& descriptions) {
    calls << QStringLiteral("Enum");
    Check(TPortOp::Enum, QStringLiteral("Ошибка обращения к системному реестру"));
    // Indices are sorted instead of names, so each description can follow its port. Names that
    // differ only in letter case keep their given order.
    std::vector<qsizetype> order(static_cast<std::size_t>(portList.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return QString::compare(portList[a], portList[b], Qt::CaseInsensitive) < 0;
    });
    list.clear();
    descriptions.clear();
    for (const qsizetype i : order) {
        list << portList[i];
        // value() gives an empty description where the test supplied fewer descriptions than
        // ports.
        descriptions << portDescriptions.value(i);
    }
}

void TScriptedPort::Receive(const QByteArray& bytes) {
    // A piece that falls due while the port is closed is lost. If the port was reopened in the
    // meantime, it still arrives.
    if (!open || bytes.isEmpty()) {
        return;
    }
    input.append(bytes);
    // The count is all that waits, not just the new bytes: 3 arriving on top of 2 unread ones
    // report 5.
    RaiseRxChar(static_cast<int>(input.size()));
}

void TScriptedPort::RaiseRxChar(int count) {
    // Copied: the handler may release this port.
    auto handler = OnRxChar;
    if (handler) {
        handler(count);
    }
}

void TScriptedPort::RaiseLineError(TComErrors errors) {
    // Copied for the same reason as in RaiseRxChar().
    auto handler = OnError;
    if (handler) {
        handler(errors);
    }
}

// The port drops shut with no Close in the log and no event raised. Open() then throws until
// Reappear(), which leaves the port closed, so it has to be opened again.
void TScriptedPort::Vanish() {
    vanished = true;
    open = false;
    input.clear();
}

void TScriptedPort::Reappear() {
    vanished = false;
}

// A chunk of 0 or less sends the reply in one piece, and the gap then has no effect.
void TScriptedPort::SetResponder(TResponder value, int delayMs, int chunk, int gapMs) {
    responder = std::move(value);
    responseDelay = delayMs;
    responseChunk = chunk;
    responseGap = gapMs;
}
