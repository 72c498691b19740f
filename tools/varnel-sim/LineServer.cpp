#include "tools/varnel-sim/LineServer.h"

#include "platform/StopRequest.h"

#include <algorithm>
#include <chrono>

namespace {

// Longer than any request: what exceeds it is noise and is dropped whole.
constexpr std::size_t MaxFrame = 256;
// A real device is given a moment before it is opened again after a disconnect.
constexpr std::int64_t DeviceReopenNs = 1'000'000'000;

TSimulatedInstrument::TSettings ModelSettings(const TSimOptions& o) {
    TSimulatedInstrument::TSettings s = o.instrument;
    if (!o.autoRange) {
        s.autoRangeEvery = 0;
    }
    return s;
}

QString HexText(const TSimulatedSlave::TBytes& bytes) {
    QString text;
    for (const std::uint8_t b : bytes) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

} // namespace

TLineServer::TLineServer(const TSimOptions& o, const TStopRequest& s)
    : options(o), stop(s), model(ModelSettings(o)), slave(model, o.address),
      line(o.link, o.device, o.baud), random(o.instrument.seed ^ 0x9E3779B97F4A7C15ull),
      out(stdout), err(stderr), faultsOn(!o.faultsOff) {
    if (o.network != TSimOptions::TNetwork::None)
        tcp = std::make_unique<TTcpLine>(o.listenHost, o.listenPort,
                                         o.network == TSimOptions::TNetwork::ModbusTcp);
}

NStream::THandle TLineServer::LineFd() const {
    return tcp ? tcp->Handle() : line.Handle();
}

bool TLineServer::LineOpen() const {
    return tcp ? tcp->IsOpen() : line.IsOpen();
}

bool TLineServer::IsModbusTcp() const {
    return options.network == TSimOptions::TNetwork::ModbusTcp;
}

TLineServer::TClock TLineServer::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TLineServer::TClock TLineServer::SilenceNs() const {
    // 3.5 characters of 11 bits; above 19200 baud Modbus fixes it at 1.75 ms.
    if (options.baud > 19200)
        return 1'750'000;
    return static_cast<TClock>(3.5 * 11.0 * 1e9 / options.baud);
}

int TLineServer::Run() {
    if (!OpenLog() || !OpenLine())
        return 1;
    while (!stop.Requested()) {
        const TClock wake = NextWake();
        const NStream::TReady ready =
            NStream::Wait(LineFd(), tcp ? tcp->ListenHandle() : NStream::NoHandle, stop,
                          wake >= 0 ? std::max<TClock>(0, wake - Now()) : -1);
        if (ready.failed) {
            err << "varnel-sim: poll failed" << Qt::endl;
            return 1;
        }
        if (ready.listenReadable)
            AcceptConnection();
        Serve(ready, Now());
    }
    Log(QStringLiteral("stop"), requests, {});
    return 0;
}

bool TLineServer::OpenLog() {
    if (options.logPath.isEmpty())
        return true;
    logFile.setFileName(options.logPath);
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        err << "varnel-sim: cannot write " << options.logPath << Qt::endl;
        return false;
    }
    return true;
}

TLineServer::TClock TLineServer::NextWake() const {
    TClock wake = -1;
    const auto wakeAt = [&wake](TClock t) {
        if (wake < 0 || t < wake)
            wake = t;
    };
    if (!received.empty() || overflow)
        wakeAt(lastByte + SilenceNs());
    if (!bursts.empty())
        wakeAt(bursts.front().due);
    if (reopenAt >= 0)
        wakeAt(reopenAt);
    return wake;
}

void TLineServer::Serve(const NStream::TReady& ready, TClock now) {
    if (const int switches = stop.Switches(); switches != faultSwitchesSeen) {
        faultSwitchesSeen = switches;
        faultsOn = !faultsOn;
        Log(faultsOn ? QStringLiteral("faults on") : QStringLiteral("faults off"), requests, {});
    }
    if (ready.lineReadable)
        ReadLine(now);
    // A hung-up device stays readable, with nothing to read: what it still held is read above,
    // then it is closed, or the loop would spin on it.
    if (ready.lineHungUp && LineOpen() && (tcp || !line.IsPty()))
        Disconnect();
    if ((!received.empty() || overflow) && now - lastByte >= SilenceNs())
        HandleFrame(now);
    WriteDue(now);
    if (reopenAt >= 0 && now >= reopenAt) {
        reopenAt = -1;
        if (!OpenLine())
            reopenAt = now + DeviceReopenNs;
    }
}

bool TLineServer::OpenLine() {
    QString error;
    if (tcp) {
        if (!tcp->Open(error)) {
            err << "varnel-sim: " << error << Qt::endl;
            return false;
        }
        out << "varnel-sim: slave " << options.address
            << (IsModbusTcp() ? " over Modbus TCP on " : " over RTU over TCP on ") << tcp->Name()
            << "\nPort=" << tcp->PortForPanel() << Qt::endl;
        Log(QStringLiteral("listen ") + tcp->Name(), requests, {});
        return true;
    }
    if (!line.Open(error)) {
        err << "varnel-sim: " << error << Qt::endl;
        return false;
    }
    out << "varnel-sim: slave " << options.address << " at " << options.baud << " baud on "
        << line.Name() << "\nPort=" << line.PortForMaster() << Qt::endl;
    Log(QStringLiteral("open ") + line.Name(), requests, {});
    return true;
}

void TLineServer::AcceptConnection() {
    if (!tcp->Accept())
        return;
    Log(QStringLiteral("connect"), requests, {});
    ForgetLine();
}

void TLineServer::ForgetLine() {
    received.clear();
    overflow = false;
    mbap.Reset();
    bursts.clear();
}

void TLineServer::Disconnect() {
    Log(QStringLiteral("disconnect"), requests, {});
    if (tcp) {
        // The listening socket stays: the panel connects again when it will.
        tcp->Close();
        ForgetLine();
        return;
    }
    line.Close();
    ForgetLine();
    // A pseudo-terminal comes back at once under the same link, so a reconnect finds it; the
    // peer keeps the old, hung-up one.
    reopenAt = Now() + (line.IsPty() ? 0 : DeviceReopenNs);
}

void TLineServer::ReadLine(TClock now) {
    std::uint8_t buffer[512];
    for (;;) {
        const NStream::TTransfer read = NStream::Read(LineFd(), buffer, sizeof buffer);
        if (read.bytes <= 0) {
            EndRead(read);
            return;
        }
        const std::ptrdiff_t n = read.bytes;
        if (IsModbusTcp()) {
            lastActivity = now;
            mbap.FeedRequests(buffer, static_cast<int>(n));
            TakeMbapFrames(now);
            if (!LineOpen())
                return;
            continue;
        }
        if (received.empty() && !overflow) {
            quietBefore = lastActivity >= 0 ? now - lastActivity : -1;
        }
        lastByte = now;
        lastActivity = now;
        if (overflow || received.size() + static_cast<std::size_t>(n) > MaxFrame) {
            overflow = true;
            received.clear();
        } else {
            received.insert(received.end(), buffer, buffer + n);
        }
    }
}

void TLineServer::EndRead(const NStream::TTransfer& read) {
    // A TCP peer that closes its connection reads as the end of the stream.
    if ((read.bytes == 0 && tcp) || (read.failed && (tcp || !line.IsPty())))
        Disconnect();
}

void TLineServer::TakeMbapFrames(TClock now) {
    while (LineOpen()) {
        TSimulatedSlave::TBytes garbage;
        std::optional<TMbapCodec::TRequest> request = mbap.TakeRequest(&garbage);
        if (!garbage.empty())
            Log(QStringLiteral("ignored garbage"), requests, garbage);
        if (!request)
            return;
        transaction = request->transaction;
        if (!slave.Accepts(request->rtu)) {
            Log(QStringLiteral("ignored"), requests, request->rtu);
            continue;
        }
        AnswerRequest(request->rtu, now);
    }
}

TSimulatedSlave::TBytes TLineServer::ToMbap(const TSimulatedSlave::TBytes& answer,
                                            bool damaged) const {
    const auto id = static_cast<std::uint16_t>(damaged ? transaction ^ 0x8000U : transaction);
    return TMbapCodec::EncodeAnswer(id, answer.data(), static_cast<int>(answer.size()));
}

void TLineServer::HandleFrame(TClock now) {
    const TSimulatedSlave::TBytes request = std::move(received);
    received.clear();
    if (options.logGaps && quietBefore >= 0) {
        Log(QStringLiteral("gap : %1").arg(quietBefore / 1000), requests, {});
    }
    if (overflow) {
        overflow = false;
        Log(QStringLiteral("ignored overlong"), requests, {});
        return;
    }
    if (!slave.Accepts(request)) {
        Log(QStringLiteral("ignored"), requests, request);
        return;
    }
    AnswerRequest(request, now);
}

void TLineServer::AnswerRequest(const TSimulatedSlave::TBytes& request, TClock now) {
    const std::uint64_t n = ++requests;
    Log(QStringLiteral("request"), n, request);

    const bool exposedToFaults = faultsOn && n >= options.faultStart;
    const std::uint64_t k = exposedToFaults ? ++exposed : 0;
    const auto strikes = [&](const TFaultRule& rule) {
        return exposedToFaults && rule.Strikes(k, random);
    };
    if (exposedToFaults && options.disconnect && !disconnected &&
        k == options.disconnectAfter + 1) {
        disconnected = true;
        Disconnect();
        return;
    }
    if (strikes(options.noAnswer)) {
        Log(QStringLiteral("fault no-answer"), n, {});
        return;
    }
    TSimulatedSlave::TBytes answer;
    if (strikes(options.exception)) {
        // The instrument refuses, so a write takes no effect.
        answer = slave.Exception(request, options.exceptionCode);
        Log(QStringLiteral("fault exception"), n, {});
    } else {
        answer = slave.Answer(request);
    }
    if (answer.empty()) {
        Log(QStringLiteral("ignored malformed"), n, request);
        return;
    }
    const bool damaged = strikes(options.badCrc);
    if (damaged) {
        answer.back() ^= 0xFF;
        Log(QStringLiteral("fault bad-crc"), n, {});
    }
    if (IsModbusTcp())
        answer = ToMbap(answer, damaged);
    TClock due = now;
    if (strikes(options.slow)) {
        due += static_cast<TClock>(options.slowDelayMs) * 1'000'000;
        Log(QStringLiteral("fault slow"), n, {});
    }
    ScheduleAnswer(std::move(answer), n, due, strikes(options.split));
}

void TLineServer::ScheduleAnswer(TSimulatedSlave::TBytes answer, std::uint64_t n, TClock due,
                                 bool split) {
    if (!split || answer.size() < 2) {
        Schedule({due, std::move(answer), n, true});
        return;
    }
    Log(QStringLiteral("fault split"), n, {});
    const std::size_t pieces =
        std::min<std::size_t>(static_cast<std::size_t>(options.splitPieces), answer.size());
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto from = answer.begin() + static_cast<std::ptrdiff_t>(answer.size() * i / pieces);
        const auto to =
            answer.begin() + static_cast<std::ptrdiff_t>(answer.size() * (i + 1) / pieces);
        Schedule({due + static_cast<TClock>(i) * options.splitGapMs * 1'000'000,
                  TSimulatedSlave::TBytes(from, to), n, i + 1 == pieces});
    }
}

void TLineServer::Schedule(TBurst burst) {
    // Kept in order of time; bursts due at the same moment keep their order.
    const auto at = std::upper_bound(bursts.begin(), bursts.end(), burst.due,
                                     [](TClock t, const TBurst& b) { return t < b.due; });
    bursts.insert(at, std::move(burst));
}

void TLineServer::WriteDue(TClock now) {
    while (!bursts.empty() && bursts.front().due <= now) {
        const TBurst burst = std::move(bursts.front());
        bursts.pop_front();
        if (!LineOpen())
            continue;
        const NStream::TTransfer written =
            NStream::Write(LineFd(), burst.bytes.data(), burst.bytes.size());
        lastActivity = now;
        if (written.bytes != static_cast<std::ptrdiff_t>(burst.bytes.size())) {
            Log(QStringLiteral("lost"), burst.request, burst.bytes);
            continue;
        }
        Log(burst.last ? QStringLiteral("answer") : QStringLiteral("burst"), burst.request,
            burst.bytes);
    }
}

void TLineServer::Log(const QString& event, std::uint64_t request,
                      const TSimulatedSlave::TBytes& bytes) {
    if (!logFile.isOpen())
        return;
    QString text = QString::number(Now()) + QLatin1Char(' ') + QString::number(request) +
                   QLatin1Char(' ') + event;
    if (!bytes.empty())
        text += QStringLiteral(" : ") + HexText(bytes);
    text += QLatin1Char('\n');
    logFile.write(text.toUtf8());
    logFile.flush();
}
