#pragma once

#include "tools/varnel-sim/FaultRule.h"
#include "tools/varnel-sim/SimulatedInstrument.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Everything the simulator is told on its command line.
class TSimOptions {
public:
    QString link = QStringLiteral("/tmp/varnel-sim");
    QString device;
    QString logPath;
    // Serve over TCP instead of a line: "HOST:PORT" or "PORT" (all interfaces), PORT 0 for one
    // the system picks. Modbus TCP (MBAP) or the RTU frames as they are.
    enum class TNetwork { None, ModbusTcp, RtuOverTcp };
    TNetwork network = TNetwork::None;
    QString listenHost;
    int listenPort = 0;
    int address = 10;
    int baud = 9600;

    // What is measured and the ranges at start; its auto-range period counts only with autoRange.
    TSimulatedInstrument::TSettings instrument{.autoRangeEvery = 5};
    bool autoRange = false;

    TFaultRule noAnswer;
    TFaultRule badCrc;
    TFaultRule exception;
    int exceptionCode = 4;
    TFaultRule split;
    int splitGapMs = 100;
    int splitPieces = 2;
    TFaultRule slow;
    int slowDelayMs = 800;
    bool disconnect = false;
    std::uint64_t disconnectAfter = 0;
    std::uint64_t faultStart = 1;
    // Faults wait for SIGUSR1, which switches them on and off.
    bool faultsOff = false;
    // Log the quiet time on the line before each frame received.
    bool logGaps = false;

    // Fills the options from the program's arguments (the program name first). Returns false
    // and sets `error` on a bad argument; sets `helpShown`, with the text to print in `error`, when
    // only help or the version was asked for.
    bool Parse(const QStringList& arguments, QString& error, bool& helpShown);
};
