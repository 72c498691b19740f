/*
 * Turns a byte string into a run of steps against a link on a scripted port and aborts as soon as
 * a rule is broken. Each turn of the loop takes one byte to pick a step and further bytes for its
 * arguments, so the same input gives the same steps. Checks sit in two places: the rig's callbacks
 * judge what the link hands over while a step runs, and the end of the loop judges its counters,
 * timers and write times afterwards. The flags set by the steps steer the callbacks, and `silent`
 * carries a reported failure from the error callback to the later checks.
 */
#include "tests/link/FuzzLink.h"

#include "tests/link/LinkRig.h"

#include <QSet>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads the caller's bytes in place, without a copy, so they must outlive the script. A null
// pointer with size 0 is fine, as nothing is read once `at` reaches `size`.
class TScript {
public:
    TScript(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool More() const { return at < size; }
    // Past the end this gives 0 instead of failing, so a step whose arguments are cut off still
    // runs, with zeros for the rest.
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Word() { return Byte() << 8 | Byte(); }
    QByteArray Bytes(int count) {
        QByteArray bytes;
        // Stops at the end of the script and does not pad with zeros: asked for 200 bytes with 3
        // left, it returns 3.
        for (int i = 0; i < count && More(); ++i) {
            bytes.append(static_cast<char>(Byte()));
        }
        return bytes;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "link left a defined state: %s\n", what);
    // Aborts rather than throws, because checks also run inside callbacks and under Raises, where
    // an exception could be caught and the broken rule lost.
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds) {
        Broken(what);
    }
}

const QSet<QString>& AllowedTexts() {
    static const QSet<QString> texts{
        QStringLiteral("Нет соединения"),
        QStringLiteral("Порт не открыт"),
        QStringLiteral("Ошибка чтения из порта"),
        QStringLiteral("Принятый код функции не может быть обработан устройством."),
        QStringLiteral("Адрес данных, указанный в запросе, недоступен данному устройству."),
        QStringLiteral("Величина, содержащаяся в поле данных запроса, является недопустимой "
                       "величиной для устройства."),
        QStringLiteral("Невосстанавливаемая ошибка имела место, пока устройство пыталось "
                       "выполнить затребованное действие."),
        QStringLiteral("Неизвестная ошибка."),
        QStringLiteral("Сбой обработки"),
        // A foreign error of the scripted port keeps its what().
        QStringLiteral("scripted failure"),
    };
    return texts;
}

// Runs a call the link may fail with its own error; any other escape is a fault.
template <class F> void Raises(F call) {
    try {
        call();
    } catch (const TException& error) {
        // Of the texts in AllowedTexts, just this one may come out of a call as an exception; the
        // others have to arrive through onError.
        Expect(error.Message() == QStringLiteral("Нет соединения"), "raised another text");
    } catch (...) {
        Broken("a foreign error escaped");
    }
}

} // namespace

void FuzzLink(const std::uint8_t* data, std::size_t size) {
    TScript script(data, size);
    TLinkRig rig;
    auto& link = *rig.link;
    bool callbackFails = false;
    bool sendFromCallback = false;
    // From a reported failure until the owner writes or reconnects: no write, no timer, no box.
    bool silent = false;
    qsizetype writesWhenSilenced = 0;
    rig.onFrame = [&](const TFrame& frame) {
        const QByteArray bytes = BytesOf(frame);
        Expect(frame.size >= 4 && frame.size <= TFrame::Capacity,
               "accepted frame of impossible size");
        const TFrame* asked = link.GetLastCmd();
        // The checks come before the send and the throw below, so neither setting can skip them.
        Expect(asked != nullptr && frame.data[0] == asked->data[0] &&
                   frame.data[1] == asked->data[1],
               "accepted a frame from another slave or function");
        // The session takes function 3 with 46 data bytes as a reading.
        if (frame.data[1] == 3 && frame.data[2] == 46) {
            // 3 bytes of head, 46 of data and 2 of CRC make 51.
            Expect(frame.size == 51, "accepted a reading that is not 51 bytes");
        }
        if (asked != nullptr && BytesOf(*asked) == ReadRequest()) {
            Expect(bytes.size() == 51 && bytes.startsWith(HexBytes("0A032E")),
                   "accepted as the reading's answer what is none");
        }
        // Cuts off the two CRC bytes, seals the rest again and compares the whole, so the link's
        // own CRC result is not relied on.
        Expect(SealBitwise(bytes.left(bytes.size() - 2)) == bytes, "accepted a wrong CRC");
        // The match with the request does not cover this: case 4 can queue a request whose
        // function byte already has the high bit set.
        Expect(frame.data[1] < 0x80, "accepted an exception response");
        Expect(frame.crcH == frame.data[static_cast<std::size_t>(frame.size - 2)] &&
                   frame.crcL == frame.data[static_cast<std::size_t>(frame.size - 1)],
               "CRC bytes not copied");
        if (sendFromCallback) {
            link.SendNextCmd();
        }
        if (callbackFails) {
            throw TException(QStringLiteral("Сбой обработки"));
        }
    };
    rig.onError = [&](const TException& error) {
        Expect(AllowedTexts().contains(error.Message()), "unexpected text shown");
        Expect(rig.TimersStopped(), "ShowError with a timer running");
        Expect(!silent, "a second box before the owner acted");
        // Stays set until a step stands for the owner acting: a send, a close or a new connect.
        silent = true;
        writesWhenSilenced = rig.Port().Writes().size();
    };

    while (script.More()) {
        // Taken before the step, so the spacing check below looks just at the writes this step
        // adds.
        const qsizetype writes = rig.Port().Writes().size();
        switch (script.Byte() % 14) {
        case 0:
            rig.Port().Receive(script.Bytes(script.Byte()));
            break;
        case 1:
            rig.Port().Receive(QByteArray(script.Word() % 2400, static_cast<char>(script.Byte())));
            break;
        case 2:
            rig.Advance(script.Byte());
            break;
        case 3:
            rig.Advance(script.Word() % 3000);
            break;
        case 4:
            // Leaves `silent` as it is, since queuing a command after a give-up must not by itself
            // cause a write.
            link.AddCmd(FrameOf(script.Bytes(script.Byte() % 16)));
            break;
        case 5:
            // Cleared before the call, not after it: the call may itself report a failure, which
            // sets the flag again and must not be wiped.
            silent = false;
            link.SendNextCmd();
            break;
        case 6:
            // Gives counts from -16384 to 49151, so the link is also told of zero, negative and
            // far too many bytes, whatever really waits in the port.
            rig.Port().RaiseRxChar(script.Word() - 0x4000);
            break;
        case 7: {
            TComErrors errors;
            const std::uint8_t bits = script.Byte();
            for (int bit = 0; bit < 8; ++bit) {
                // Each set bit adds the error of that number: 0x05 includes errors 0 and 2.
                if ((bits >> bit & 1) != 0) {
                    errors.Include(static_cast<TComError>(bit));
                }
            }
            rig.Port().RaiseLineError(errors);
            break;
        }
        case 8:
            rig.Port().Fail(static_cast<TPortOp>(script.Byte() % 8), script.Byte() % 4,
                            script.Byte() % 2 == 1);
            break;
        case 9: {
            // One byte replaces all the settings at once. Mode 13 is 1 + 4 + 8: the callback
            // throws, does not send, and writes are answered with a sealed reply.
            const std::uint8_t mode = script.Byte();
            callbackFails = (mode & 1) != 0;
            sendFromCallback = (mode & 2) != 0;
            if ((mode & 4) != 0) {
                const QByteArray reply = (mode & 8) != 0
                                             ? SealBitwise(script.Bytes(script.Byte() % 64))
                                             : script.Bytes(script.Byte() % 64);
                // The reply is captured by value because the responder is called in later steps,
                // after this block has ended.
                rig.Port().SetResponder([reply](const QByteArray&) { return reply; },
                                        script.Byte() % 120);
            } else {
                rig.Port().SetResponder(nullptr);
            }
            break;
        }
        case 10:
            switch (script.Byte() % 5) {
            case 0:
                silent = false;
                Raises([&] { link.ClosePort(); });
                break;
            case 1:
                silent = false;
                Raises([&] {
                    TPortInitializer(link).InitPort(QStringLiteral("ttyUSB0"),
                                                    QStringLiteral("115200"));
                });
                break;
            case 2:
                // The port going or coming back is no act of the owner, so `silent` stays set
                // through both.
                rig.Port().Vanish();
                break;
            case 3:
                rig.Port().Reappear();
                break;
            default:
                // Adding 1 keeps the time-out between 1 and 1000, never zero.
                link.SetResponseTimeOut(1 + script.Word() % 1000);
                break;
            }
            break;
        case 11: {
            // Frames of every length with a right CRC, as the instrument's or another slave's.
            const std::uint8_t head = script.Byte();
            QByteArray body = (head & 1) != 0 ? HexBytes("0A032E") : HexBytes("0A0600280003");
            if ((head & 2) != 0) {
                // The head bytes are changed before the cut below, which may leave the body empty
                // and without an index 0 or 1.
                body[0] = static_cast<char>(script.Byte());
            }
            if ((head & 4) != 0) {
                body[1] = static_cast<char>(script.Byte() & 0x7F);
            }
            const int length = (head & 8) != 0 ? script.Word() % 1100 : script.Byte() % 64;
            body = body.left(std::min<qsizetype>(body.size(), length));
            // Filled by Byte, so an exhausted script pads with zeros up to the full length. Length
            // 49 with the first head gives 51 bytes once sealed, the size of a true reading.
            while (body.size() < length) {
                body.append(static_cast<char>(script.Byte()));
            }
            rig.Port().Receive(SealBitwise(body));
            break;
        }
        case 12:
            // The two requests the system makes, which the checks know the answers of.
            link.AddCmd(FrameOf((script.Byte() & 1) != 0 ? ReadRequest()
                                                         : SealBitwise(HexBytes("0A0600280003"))));
            break;
        default: {
            QStringList ports{QStringLiteral("kept")};
            link.GetAvailablePorts(ports);
            break;
        }
        }
        // Three resends after the first write make the four tries of one exchange.
        Expect(link.effortsToReconnect >= 0 && link.effortsToReconnect <= 3, "resend count");
        if (silent) {
            Expect(rig.Port().Writes().size() == writesWhenSilenced, "wrote after giving up");
            Expect(rig.TimersStopped(), "a timer runs after giving up");
        }
        // 3.5 characters are 2 ms at the fastest rate, and every write keeps them.
        const QList<qint64> times = rig.WriteTimes();
        // Starts at 1 at the earliest, as the first write has none before it. With 3 writes before
        // the step and 5 after, it compares the fourth with the third and the fifth with the
        // fourth.
        for (qsizetype i = std::max<qsizetype>(writes, 1); i < times.size(); ++i) {
            Expect(times[i] - times[i - 1] >= 2, "two frames closer than 3.5 characters");
        }
        Expect(!link.ReadBuf || (link.ReadBuf->size >= 0 && link.ReadBuf->size <= TFrame::Capacity),
               "response size");
        Expect(link.bytesRecieved >= 0 && link.bytesRecieved <= TFrame::Capacity,
               "receive count beyond a frame");
    }
    // Left alone, every exchange ends.
    rig.Port().SetResponder(nullptr);
    // An unanswered exchange of four tries at the longest time-out set above, 1000 ms, takes about
    // 4000 ms, well within this. The callbacks go on checking meanwhile.
    rig.Advance(20000);
    Expect(rig.TimersStopped(), "an exchange that never ends");
}
