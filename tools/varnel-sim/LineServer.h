#pragma once

#include "platform/MbapCodec.h"
#include "platform/SlaveLine.h"
#include "platform/Stream.h"
#include "tools/varnel-sim/SimOptions.h"
#include "tools/varnel-sim/SimulatedInstrument.h"
#include "tools/varnel-sim/SimulatedSlave.h"
#include "tools/varnel-sim/TcpLine.h"

#include <QFile>
#include <QTextStream>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>

class TStopRequest;

// Serves the line until told to stop: frames requests by the line's silence, answers them
// through the slave, and injects the faults it was asked for. The stop request ends the loop,
// and its switches turn the faults off and on.
class TLineServer {
public:
    TLineServer(const TSimOptions& options, const TStopRequest& stop);

    // Returns the process exit status.
    int Run();

private:
    using TClock = std::int64_t; // the steady clock (CLOCK_MONOTONIC on Linux), nanoseconds

    struct TBurst {
        TClock due;
        TSimulatedSlave::TBytes bytes;
        std::uint64_t request;
        bool last;
    };

    static TClock Now();
    TClock SilenceNs() const;
    bool OpenLog();
    // When the loop must wake without bytes: a frame's silence, an answer due, a reopen; -1 never.
    TClock NextWake() const;
    // One turn of the loop after a wait that found the line `ready`.
    void Serve(const NStream::TReady& ready, TClock now);
    bool OpenLine();
    void Disconnect();
    // The descriptor bytes come and go on: the line's, or the TCP connection's; -1 when none.
    NStream::THandle LineFd() const;
    bool LineOpen() const;
    bool IsModbusTcp() const;
    // A connection came to the listening socket: it is served from now on.
    void AcceptConnection();
    void ReadLine(TClock now);
    // A read that gave no bytes: the line or the connection may be gone.
    void EndRead(const NStream::TTransfer& read);
    // Modbus TCP frames itself by the MBAP length, not by silence: each whole request is
    // answered as it completes.
    void TakeMbapFrames(TClock now);
    // The RTU answer as the MBAP frame of the request being answered; `damaged` gives it a
    // transaction id that is not the request's, which is how a bad-CRC fault shows without a
    // CRC: a master drops it as it would an answer with a bad CRC.
    TSimulatedSlave::TBytes ToMbap(const TSimulatedSlave::TBytes& answer, bool damaged) const;
    // What the line held is gone with it: nothing half received, nothing left to send.
    void ForgetLine();
    void HandleFrame(TClock now);
    // A request the slave accepts: its answer, or the fault that meets it.
    void AnswerRequest(const TSimulatedSlave::TBytes& request, TClock now);
    // The answer goes out at `due`, or in late pieces when the split fault strikes.
    void ScheduleAnswer(TSimulatedSlave::TBytes answer, std::uint64_t n, TClock due, bool split);
    void Schedule(TBurst burst);
    void WriteDue(TClock now);
    void Log(const QString& event, std::uint64_t request, const TSimulatedSlave::TBytes& bytes);

    TSimOptions options;
    const TStopRequest& stop;
    TSimulatedInstrument model;
    TSimulatedSlave slave;
    TSlaveLine line;
    std::unique_ptr<TTcpLine> tcp;
    TMbapCodec mbap;
    std::uint16_t transaction = 0;
    std::mt19937_64 random;
    QFile logFile;
    QTextStream out;
    QTextStream err;

    TSimulatedSlave::TBytes received;
    bool overflow = false;
    TClock lastByte = 0;
    // The last byte on the line either way, and the quiet time before the frame being received.
    TClock lastActivity = -1;
    TClock quietBefore = -1;
    std::deque<TBurst> bursts;
    TClock reopenAt = -1;
    std::uint64_t requests = 0;
    // Requests that faults were allowed to meet.
    std::uint64_t exposed = 0;
    bool faultsOn = true;
    int faultSwitchesSeen = 0;
    bool disconnected = false;
};
