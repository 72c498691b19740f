/*
 * Turns the command line into the fields of TSimOptions through one table, whose rows hold an
 * option's name, its help and a function that checks the value and stores it. Parse builds the Qt
 * parser from that table, deals with help, version and conflicting options first, then runs the
 * functions of the rows that were given. The parser's options and the table are matched by index,
 * so both must keep the same order. Options not given keep the defaults set in the class. After a
 * failed parse the fields may be partly filled.
 */
#include "tools/varnel-sim/SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <vector>

namespace {

// Both bounds are allowed, and `out` is written only once the value has passed, so a refused text
// leaves the default in place.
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
    // The last colon parts host from port, as an IPv6 host has colons of its own: "[::1]:502"
    // gives "[::1]", stripped to "::1" below, and port 502. Without a colon the index is -1, so
    // the host is empty and mid(0) takes the whole text as the port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString h = colon < 0 ? QString() : text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    // A colon calls for a host: ":502" and "[]:502" are refused, while "502" alone is taken and
    // leaves the host empty, for all interfaces.
    if (colon >= 0 && h.isEmpty())
        return false;
    if (!ToInt(text.mid(colon + 1), 0, 65535, port))
        return false;
    // Stored last, so a bad port leaves both the host and the port as they were.
    host = h;
    return true;
}

// Takes the whole unsigned 64-bit range, zero included; an option that cannot use zero has to
// refuse it itself, as fault-start does.
bool ToCount(const QString& text, std::uint64_t& out) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok)
        return false;
    out = value;
    return true;
}

// One option of the command line, in the order the help lists them: its name, its help, the
// name of its value (none for a switch) and what it does to the options with the value given,
// false when the value is bad.
struct TOptionRow {
    const char* name;
    const char* help;
    // Null marks a switch, and Parse then hands `apply` an empty string.
    const char* value;
    // A plain function pointer, so the lambdas of the table cannot capture anything and reach the
    // options through `o`.
    bool (*apply)(TSimOptions& o, const QString& v);
};

// "[HOST:]PORT" for a server of `kind`.
bool ToServer(const QString& text, TSimOptions::TNetwork kind, TSimOptions& o) {
    // Set before the address is checked; a bad address still makes the whole parse fail.
    o.network = kind;
    return ToListen(text, o.listenHost, o.listenPort);
}

// Rows are applied from top to bottom, whatever the order on the command line, so the result does
// not depend on how the user ordered the options.
const TOptionRow optionRows[] = {
    {"link", "Symbolic link to the pty (/tmp/varnel-sim).", "path",
     [](TSimOptions& o, const QString& v) {
         o.link = v;
         return true;
     }},
    {"device", "Serve this serial device instead of a pty.", "path",
     [](TSimOptions& o, const QString& v) {
         o.device = v;
         return true;
     }},
    {"log", "Append timed events to this file.", "path",
     [](TSimOptions& o, const QString& v) {
         o.logPath = v;
         return true;
     }},
    {"tcp", "Serve Modbus TCP (a gateway) on [HOST:]PORT instead of a line; PORT 0: any free.",
     "[host:]port",
     [](TSimOptions& o, const QString& v) {
         return ToServer(v, TSimOptions::TNetwork::ModbusTcp, o);
     }},
    {"rtu-over-tcp", "Serve the RTU frames through TCP (a transparent converter) on [HOST:]PORT.",
     "[host:]port",
     [](TSimOptions& o, const QString& v) {
         return ToServer(v, TSimOptions::TNetwork::RtuOverTcp, o);
     }},
    {"address", "Slave address (10).", "n",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 1, 247, o.address); }},
    {"baud", "9600 or 115200 (9600).", "rate",
     [](TSimOptions& o, const QString& v) {
         // Compared as text, so "09600" is refused although it is the same number, and toInt below
         // cannot fail.
         if (v != QLatin1String("9600") && v != QLatin1String("115200")) {
             return false;
         }
         o.baud = v.toInt();
         return true;
     }},
    {"nominal", "Nominal voltage, V (230).", "volts",
     [](TSimOptions& o, const QString& v) {
         return ToDouble(v, 0.0, 1000.0, o.instrument.nominal);
     }},
    {"current", "Current, A (1.5).", "amperes",
     [](TSimOptions& o, const QString& v) {
         return ToDouble(v, 0.0, 100.0, o.instrument.current);
     }},
    {"power-factor", "Power factor (0.87).", "pf",
     [](TSimOptions& o, const QString& v) {
         return ToDouble(v, 0.0, 1.0, o.instrument.powerFactor);
     }},
    {"noise", "Relative noise (0.002).", "fraction",
     [](TSimOptions& o, const QString& v) { return ToDouble(v, 0.0, 0.1, o.instrument.noise); }},
    {"voltage-range", "Voltage range index at start (4).", "index",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 0, 6, o.instrument.voltRange); }},
    {"current-range", "Current range index at start (1).", "index",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 0, 3, o.instrument.ampRange); }},
    {"auto-range", "Change a range by itself now and then.", nullptr,
     [](TSimOptions& o, const QString&) {
         o.autoRange = true;
         return true;
     }},
    {"auto-range-every", "Reads between own range changes (5).", "n",
     [](TSimOptions& o, const QString& v) {
         return ToInt(v, 1, 1000000, o.instrument.autoRangeEvery);
     }},
    {"seed", "Seed of noise and fault rates (1).", "n",
     [](TSimOptions& o, const QString& v) { return ToCount(v, o.instrument.seed); }},
    {"no-answer", "Leave requests unanswered.", "count",
     [](TSimOptions& o, const QString& v) { return o.noAnswer.Parse(v); }},
    {"bad-crc", "Damage the CRC of answers.", "count",
     [](TSimOptions& o, const QString& v) { return o.badCrc.Parse(v); }},
    {"exception", "Answer with an exception.", "count",
     [](TSimOptions& o, const QString& v) { return o.exception.Parse(v); }},
    {"exception-code", "Its code (4).", "code",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 1, 255, o.exceptionCode); }},
    {"split", "Send answers in bursts.", "count",
     [](TSimOptions& o, const QString& v) { return o.split.Parse(v); }},
    {"split-gap", "Gap between the bursts, ms (100).", "ms",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 0, 60000, o.splitGapMs); }},
    {"split-pieces",
     "Bursts of a split answer (2); with a gap over 46 ms each burst reaches the panel late, as "
     "through a buffering converter.",
     "n", [](TSimOptions& o, const QString& v) { return ToInt(v, 2, 256, o.splitPieces); }},
    {"slow", "Answer late.", "count",
     [](TSimOptions& o, const QString& v) { return o.slow.Parse(v); }},
    {"slow-delay", "How late, ms (800).", "ms",
     [](TSimOptions& o, const QString& v) { return ToInt(v, 0, 60000, o.slowDelayMs); }},
    {"disconnect-after", "Close the far end when the request after N arrives.", "n",
     [](TSimOptions& o, const QString& v) {
         // A flag of its own, since a count of 0 is a valid value and cannot stand for "not asked
         // for".
         o.disconnect = true;
         return ToCount(v, o.disconnectAfter);
     }},
    {"fault-start", "First request that faults may strike (1).", "n",
     [](TSimOptions& o, const QString& v) { return ToCount(v, o.faultStart) && o.faultStart > 0; }},
    {"log-gaps", "Log the quiet time on the line before each frame received, us.", nullptr,
     [](TSimOptions& o, const QString&) {
         o.logGaps = true;
         return true;
     }},
    {"faults-off", "Start with faults off; SIGUSR1 switches them.", nullptr,
     [](TSimOptions& o, const QString&) {
         o.faultsOff = true;
         return true;
     }},
};

// The parser with every option of the table, in its order, after Qt's own.
std::vector<QCommandLineOption> Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Behaves as a Varnel instrument (Modbus RTU slave) on a serial line.\n"
        "Fault COUNT: N (the first N requests that faults may meet: from --fault-start on,\n"
        "while faults are on) or P% (a rate). SIGUSR1 switches faults off and on.\n"
        "SIGINT, SIGTERM and SIGHUP stop it and remove the link."));
    parser.addHelpOption();
    parser.addVersionOption();
    std::vector<QCommandLineOption> options;
    for (const TOptionRow& row : optionRows) {
        // An empty value name tells Qt that the option takes no value.
        options.emplace_back(QString::fromLatin1(row.name), QString::fromLatin1(row.help),
                             row.value != nullptr ? QString::fromLatin1(row.value) : QString());
        // The parser keeps its own copy; the one in the list is what Parse later looks up by row
        // index.
        parser.addOption(options.back());
    }
    return options;
}

} // namespace

bool TSimOptions::Parse(const QStringList& arguments, QString& error, bool& helpShown) {
    helpShown = false;
    QCommandLineParser parser;
    const std::vector<QCommandLineOption> options = Describe(parser);
    // parse() rather than process(): it hands errors back instead of printing them and exiting,
    // and it leaves help and version to the code below.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // Looked at before stray arguments and bad values, so "--help" wins over those; an unknown
    // option has already failed above.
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
    // Both rows write the same network, host and port, so with both given the later row of the
    // table would silently win.
    if (parser.isSet(QStringLiteral("tcp")) && parser.isSet(QStringLiteral("rtu-over-tcp"))) {
        error = QStringLiteral("--tcp and --rtu-over-tcp exclude each other");
        return false;
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!parser.isSet(options[i])) {
            continue;
        }
        // When an option is repeated, value() gives the last one.
        const QString value = optionRows[i].value != nullptr ? parser.value(options[i]) : QString();
        if (!optionRows[i].apply(*this, value)) {
            error = QStringLiteral("bad value for --") + options[i].names().first() +
                    QStringLiteral(": ") + value;
            return false;
        }
    }
    return true;
}
