/*
 * Gives link tests a ready rig: a link opened on a scripted port, a clock that moves only when
 * told to, and helpers that turn hex text into frames and back. A test sets the port's behaviour,
 * sends a request and advances the clock; timers and answers then take effect inside Advance.
 * Whatever the link delivers is recorded with its virtual time before an optional hook sees it.
 * The probe subclass opens the link's protected members, so tests can also check timers, the queue
 * and the resend count directly.
 */
#pragma once

#include "link/CallBackObject.h"
#include "link/ComInterface.h"
#include "link/DeviceInterface.h"
#include "link/PortInitializer.h"
#include "tests/support/BitwiseCrc.h"
#include "tests/support/VirtualComponentFactory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

// The link with its protected state in reach of a test.
template <class TLink> class TLinkProbe : public TLink {
public:
    using TLink::bytesRecieved;
    using TLink::byteTimer;
    using TLink::cmdQueue;
    using TLink::effortsToReconnect;
    using TLink::lineGapTimer;
    using TLink::ReadBuf;
    using TLink::responseTimeoutTimer;
    using TLink::TLink;
};

inline void PrintTo(TLinkState state, std::ostream* os) {
    // Indexed by the enumerator's value, so the names must follow the order of TLinkState, with
    // one added for each new state.
    static const char* const names[] = {"Idle", "WriteHeld", "AwaitingAnswer", "Receiving",
                                        "GivenUp"};
    *os << names[static_cast<int>(state)];
}

inline QByteArray HexBytes(const char* text) {
    return QByteArray::fromHex(text);
}

// The bytes must fit the frame's fixed array. The size counts a CRC if the bytes include one, but
// crcH and crcL are not filled in.
inline std::unique_ptr<TFrame> FrameOf(const QByteArray& bytes) {
    auto frame = std::make_unique<TFrame>();
    for (int i = 0; i < bytes.size(); ++i) {
        frame->data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
    }
    frame->size = static_cast<std::int32_t>(bytes.size());
    return frame;
}

inline QByteArray BytesOf(const TFrame& frame) {
    // Makes a copy, so the result stays valid after the frame is gone.
    return QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.size);
}

// The poll request and a well-formed answer to it: 23 registers, 46 data bytes.
inline QByteArray ReadRequest() {
    return HexBytes("0A0300000017"
                    "04BF");
}
inline QByteArray ReadAnswer() {
    QByteArray body = HexBytes("0A032E");
    for (int i = 0; i < 46; ++i) {
        // Runs 1, 6, 11 up to 226, all different and within one byte, so a lost or shifted byte
        // changes the answer. With the three-byte header and the CRC it is 51 bytes long.
        body.append(static_cast<char>(i * 5 + 1));
    }
    return SealBitwise(body);
}

struct TSeenError {
    qint64 time;
    QString text;
    bool operator==(const TSeenError&) const = default;
};

// A link on virtual time with a scripted port, opened on "ttyUSB0" at 9600 baud, and a record
// of what reached its two receivers.
template <class TLink = TDeviceInterface> class TLinkRig {
public:
    TLinkRig() {
        // Captures this, so the rig must stay where it was constructed.
        callbacks.Callback = [this](const TFrame& frame) {
            // Recorded before the hook runs, so a frame still counts when the hook throws.
            frames.append(BytesOf(frame));
            frameTimes.append(factory.Clock().Now());
            if (onFrame) {
                onFrame(frame);
            }
        };
        callbacks.ShowError = [this](const TException& error) {
            errors.append(TSeenError{factory.Clock().Now(), error.Message()});
            if (onError) {
                onError(error);
            }
        };
        link = std::make_unique<TLinkProbe<TLink>>(factory, &callbacks);
        // Uses the same connect path as the program, so a test may run it again later to reconnect
        // at another rate.
        TPortInitializer(*link).InitPort(QStringLiteral("ttyUSB0"), QStringLiteral("9600"));
    }

    TScriptedPort& Port() { return factory.Port(); }
    // Timers and scripted answers due within these milliseconds run before it returns.
    void Advance(int ms) { factory.Clock().Advance(ms); }
    qint64 Now() { return factory.Clock().Now(); }
    // Queues `bytes` and sends the next queued frame.
    void Send(const QByteArray& bytes) {
        link->AddCmd(FrameOf(bytes));
        link->SendNextCmd();
    }
    QList<qint64> WriteTimes() {
        QList<qint64> times;
        for (const TScriptedWrite& write : Port().Writes()) {
            times.append(write.time);
        }
        return times;
    }
    QList<QByteArray> WrittenBytes() {
        QList<QByteArray> bytes;
        for (const TScriptedWrite& write : Port().Writes()) {
            bytes.append(write.bytes);
        }
        return bytes;
    }
    // Leaves out lineGapTimer, so a write held back for the quiet time does not show here; tests
    // that care look at that timer or at State.
    bool TimersStopped() {
        return !link->byteTimer->Enabled() && !link->responseTimeoutTimer->Enabled();
    }

    // The link refers to the factory and the callbacks, so it is declared after them and destroyed
    // first.
    TVirtualComponentFactory factory;
    TCallBackObject callbacks;
    std::unique_ptr<TLinkProbe<TLink>> link;
    QList<QByteArray> frames;
    QList<qint64> frameTimes;
    QList<TSeenError> errors;
    std::function<void(const TFrame&)> onFrame;
    std::function<void(const TException&)> onError;
};
