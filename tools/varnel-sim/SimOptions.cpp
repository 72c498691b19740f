#include "tools/varnel-sim/SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <utility>

namespace {

bool ToInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ToDouble(const QString& text, double low, double high, double& out) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= low && value <= high))
        return false;
    out = value;
    return true;
}

// "[HOST:]PORT"; an IPv6 host in brackets.
bool ToListen(const QString& text, QString& host, int& port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString h = colon < 0 ? QString() : text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (colon >= 0 && h.isEmpty())
        return false;
    if (!ToInt(text.mid(colon + 1), 0, 65535, port))
        return false;
    host = h;
    return true;
}

bool ToCount(const QString& text, std::uint64_t& out) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok)
        return false;
    out = value;
    return true;
}

} // namespace

bool TSimOptions::Parse(const QStringList& arguments, QString& error, bool& helpShown) {
    helpShown = false;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Behaves as a Varnel instrument (Modbus RTU slave) on a serial line.\n"
        "Fault COUNT: N (the first N requests that faults may meet: from --fault-start on,\n"
        "while faults are on) or P% (a rate). SIGUSR1 switches faults off and on.\n"
        "SIGINT, SIGTERM and SIGHUP stop it and remove the link."));
    parser.addHelpOption();
    parser.addVersionOption();
    const auto option = [&parser](const char* name, const char* help, const char* value) {
        const QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help),
                                   QString::fromLatin1(value));
        parser.addOption(o);
        return o;
    };
    const QCommandLineOption oLink =
        option("link", "Symbolic link to the pty (/tmp/varnel-sim).", "path");
    const QCommandLineOption oDevice =
        option("device", "Serve this serial device instead of a pty.", "path");
    const QCommandLineOption oLog = option("log", "Append timed events to this file.", "path");
    const QCommandLineOption oTcp = option(
        "tcp", "Serve Modbus TCP (a gateway) on [HOST:]PORT instead of a line; PORT 0: any free.",
        "[host:]port");
    const QCommandLineOption oRtuOverTcp =
        option("rtu-over-tcp",
               "Serve the RTU frames through TCP (a transparent converter) on [HOST:]PORT.",
               "[host:]port");
    const QCommandLineOption oAddress = option("address", "Slave address (10).", "n");
    const QCommandLineOption oBaud = option("baud", "9600 or 115200 (9600).", "rate");
    const QCommandLineOption oNominal = option("nominal", "Nominal voltage, V (230).", "volts");
    const QCommandLineOption oCurrent = option("current", "Current, A (1.5).", "amperes");
    const QCommandLineOption oPf = option("power-factor", "Power factor (0.87).", "pf");
    const QCommandLineOption oNoise = option("noise", "Relative noise (0.002).", "fraction");
    const QCommandLineOption oVolt =
        option("voltage-range", "Voltage range index at start (4).", "index");
    const QCommandLineOption oAmp =
        option("current-range", "Current range index at start (1).", "index");
    const QCommandLineOption oAuto(QStringLiteral("auto-range"),
                                   QStringLiteral("Change a range by itself now and then."));
    parser.addOption(oAuto);
    const QCommandLineOption oAutoEvery =
        option("auto-range-every", "Reads between own range changes (5).", "n");
    const QCommandLineOption oSeed = option("seed", "Seed of noise and fault rates (1).", "n");
    const QCommandLineOption oNoAnswer = option("no-answer", "Leave requests unanswered.", "count");
    const QCommandLineOption oBadCrc = option("bad-crc", "Damage the CRC of answers.", "count");
    const QCommandLineOption oException = option("exception", "Answer with an exception.", "count");
    const QCommandLineOption oExceptionCode = option("exception-code", "Its code (4).", "code");
    const QCommandLineOption oSplit = option("split", "Send answers in bursts.", "count");
    const QCommandLineOption oSplitGap =
        option("split-gap", "Gap between the bursts, ms (100).", "ms");
    const QCommandLineOption oSplitPieces =
        option("split-pieces",
               "Bursts of a split answer (2); with a gap over 46 ms each burst "
               "reaches the panel late, as through a buffering converter.",
               "n");
    const QCommandLineOption oSlow = option("slow", "Answer late.", "count");
    const QCommandLineOption oSlowDelay = option("slow-delay", "How late, ms (800).", "ms");
    const QCommandLineOption oDisconnect =
        option("disconnect-after", "Close the far end when the request after N arrives.", "n");
    const QCommandLineOption oFaultStart =
        option("fault-start", "First request that faults may strike (1).", "n");
    const QCommandLineOption oLogGaps(
        QStringLiteral("log-gaps"),
        QStringLiteral("Log the quiet time on the line before each frame received, us."));
    parser.addOption(oLogGaps);
    const QCommandLineOption oFaultsOff(
        QStringLiteral("faults-off"),
        QStringLiteral("Start with faults off; SIGUSR1 switches them."));
    parser.addOption(oFaultsOff);

    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        helpShown = true;
        error = parser.helpText();
        return true;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        helpShown = true;
        error = QCoreApplication::applicationName() + QLatin1Char(' ') +
                QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return false;
    }

    const auto bad = [&error](const QCommandLineOption& o, const QString& value) {
        error =
            QStringLiteral("bad value for --") + o.names().first() + QStringLiteral(": ") + value;
        return false;
    };
    if (parser.isSet(oLink))
        link = parser.value(oLink);
    if (parser.isSet(oDevice))
        device = parser.value(oDevice);
    if (parser.isSet(oLog))
        logPath = parser.value(oLog);
    if (parser.isSet(oTcp) && parser.isSet(oRtuOverTcp)) {
        error = QStringLiteral("--tcp and --rtu-over-tcp exclude each other");
        return false;
    }
    for (const auto& [o, kind] :
         {std::pair{&oTcp, TNetwork::ModbusTcp}, std::pair{&oRtuOverTcp, TNetwork::RtuOverTcp}}) {
        if (!parser.isSet(*o))
            continue;
        if (!ToListen(parser.value(*o), listenHost, listenPort))
            return bad(*o, parser.value(*o));
        network = kind;
    }

    const struct {
        const QCommandLineOption& o;
        int low, high;
        int& out;
    } ints[] = {
        {oAddress, 1, 247, address},
        {oVolt, 0, 6, instrument.voltRange},
        {oAmp, 0, 3, instrument.ampRange},
        {oAutoEvery, 1, 1000000, instrument.autoRangeEvery},
        {oExceptionCode, 1, 255, exceptionCode},
        {oSplitGap, 0, 60000, splitGapMs},
        {oSplitPieces, 2, 256, splitPieces},
        {oSlowDelay, 0, 60000, slowDelayMs},
    };
    for (const auto& i : ints)
        if (parser.isSet(i.o) && !ToInt(parser.value(i.o), i.low, i.high, i.out))
            return bad(i.o, parser.value(i.o));

    if (parser.isSet(oBaud)) {
        const QString v = parser.value(oBaud);
        if (v == QLatin1String("9600"))
            baud = 9600;
        else if (v == QLatin1String("115200"))
            baud = 115200;
        else
            return bad(oBaud, v);
    }

    const struct {
        const QCommandLineOption& o;
        double low, high;
        double& out;
    } doubles[] = {
        {oNominal, 0.0, 1000.0, instrument.nominal},
        {oCurrent, 0.0, 100.0, instrument.current},
        {oPf, 0.0, 1.0, instrument.powerFactor},
        {oNoise, 0.0, 0.1, instrument.noise},
    };
    for (const auto& d : doubles)
        if (parser.isSet(d.o) && !ToDouble(parser.value(d.o), d.low, d.high, d.out))
            return bad(d.o, parser.value(d.o));

    const struct {
        const QCommandLineOption& o;
        std::uint64_t& out;
    } counts[] = {
        {oSeed, instrument.seed}, {oDisconnect, disconnectAfter}, {oFaultStart, faultStart}};
    for (const auto& c : counts)
        if (parser.isSet(c.o) && !ToCount(parser.value(c.o), c.out))
            return bad(c.o, parser.value(c.o));
    if (faultStart == 0)
        return bad(oFaultStart, parser.value(oFaultStart));

    const struct {
        const QCommandLineOption& o;
        TFaultRule& out;
    } faults[] = {{oNoAnswer, noAnswer},
                  {oBadCrc, badCrc},
                  {oException, exception},
                  {oSplit, split},
                  {oSlow, slow}};
    for (const auto& f : faults)
        if (parser.isSet(f.o) && !f.out.Parse(parser.value(f.o)))
            return bad(f.o, parser.value(f.o));

    autoRange = parser.isSet(oAuto);
    faultsOff = parser.isSet(oFaultsOff);
    logGaps = parser.isSet(oLogGaps);
    disconnect = parser.isSet(oDisconnect);
    return true;
}
