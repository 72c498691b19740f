/*
 * Feeds command lines to the simulator's option parser in memory, with no process started, and
 * checks what comes back: values in their fields, refusals with their exact text, and the help.
 * Parse gives the verdict, the message and the filled options together, from a fresh TSimOptions
 * at each call, so no case can lean on an earlier one. Accepted and refused values stand in tables
 * walked by a loop; a new case is a new row, and the trace names the row that failed.
 */
#include "tools/varnel-sim/SimOptions.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// message holds the reason after a refusal but the help text after --help, so ok and helpShown
// must be read first to tell which it is.
struct TParsed {
    bool ok = false;
    bool helpShown = false;
    QString message;
    TSimOptions options;
};

// Takes the list by value because it puts the program name in front, as in a real argument list:
// {"--help"} is parsed as "varnel-sim --help".
TParsed Parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("varnel-sim"));
    TParsed parsed;
    parsed.ok = parsed.options.Parse(arguments, parsed.message, parsed.helpShown);
    return parsed;
}

TEST(SimOptionsTest, NothingGivenIsTheInstrumentAtItsDefaults) {
    const TParsed parsed = Parse({});
    ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
    EXPECT_FALSE(parsed.helpShown);
    const TSimOptions& o = parsed.options;
    EXPECT_EQ(o.link, QStringLiteral("/tmp/varnel-sim"));
    EXPECT_EQ(o.network, TSimOptions::TNetwork::None);
    EXPECT_EQ(o.address, 10);
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.faultStart, 1U);
    // The switches are joined into one check, so a failure says that one of them is on but not
    // which.
    EXPECT_FALSE(o.disconnect || o.autoRange || o.faultsOff || o.logGaps);
    EXPECT_FALSE(o.noAnswer.IsSet() || o.badCrc.IsSet() || o.exception.IsSet() || o.split.IsSet() ||
                 o.slow.IsSet());
}

// Each kind of value at its edges, read into its place.
struct TGoodCase {
    QStringList arguments;
    // The whole expectation of a row as one bool: every condition has to be joined with &&, or it
    // is not looked at.
    std::function<bool(const TSimOptions&)> holds;
};

TEST(SimOptionsTest, EveryKindOfValueLandsInItsPlace) {
    const TGoodCase cases[] = {
        {{"--link", "/tmp/x", "--device", "/dev/ttyUSB0", "--log", "l"},
         [](const TSimOptions& o) {
             return o.link == "/tmp/x" && o.device == "/dev/ttyUSB0" && o.logPath == "l";
         }},
        {{"--address", "247", "--baud", "115200", "--voltage-range", "6", "--current-range", "0"},
         [](const TSimOptions& o) {
             return o.address == 247 && o.baud == 115200 && o.instrument.voltRange == 6 &&
                    o.instrument.ampRange == 0;
         }},
        {{"--tcp", "127.0.0.1:0"},
         [](const TSimOptions& o) {
             return o.network == TSimOptions::TNetwork::ModbusTcp && o.listenHost == "127.0.0.1" &&
                    o.listenPort == 0;
         }},
        {{"--rtu-over-tcp", "[::1]:65535"},
         [](const TSimOptions& o) {
             // The brackets keep the colons of an IPv6 host apart from the one before the port;
             // the host is stored without them.
             return o.network == TSimOptions::TNetwork::RtuOverTcp && o.listenHost == "::1" &&
                    o.listenPort == 65535;
         }},
        {{"--tcp", "5020"},
         [](const TSimOptions& o) { return o.listenHost.isEmpty() && o.listenPort == 5020; }},
        {{"--nominal", "1000", "--current", "0", "--power-factor", "1", "--noise", "0.1"},
         [](const TSimOptions& o) {
             // Comparing doubles with == holds here because the text "0.1" and the literal 0.1
             // round to the same nearest double.
             return o.instrument.nominal == 1000.0 && o.instrument.current == 0.0 &&
                    o.instrument.powerFactor == 1.0 && o.instrument.noise == 0.1;
         }},
        {{"--seed", "18446744073709551615", "--disconnect-after", "0", "--fault-start", "3"},
         [](const TSimOptions& o) {
             // The seed is the largest unsigned 64-bit number, which a path through a signed
             // integer or a double would not keep. The separate disconnect flag tells "after 0"
             // from an option that was not given.
             return o.instrument.seed == 18446744073709551615ULL && o.disconnect &&
                    o.disconnectAfter == 0 && o.faultStart == 3;
         }},
        {{"--no-answer", "2", "--slow", "100%", "--split", "1", "--split-pieces", "256",
          "--split-gap", "0", "--slow-delay", "60000", "--exception", "1", "--exception-code",
          "255"},
         [](const TSimOptions& o) {
             // A plain number picks one place and is no period: 1 strikes at 1 but not at 2. The
             // 100% case strikes whatever the generator yields, so the outcome does not hang on
             // the seed.
             std::mt19937_64 random(1);
             return o.noAnswer.Strikes(2, random) && !o.noAnswer.Strikes(3, random) &&
                    o.slow.Strikes(1000, random) && o.split.Strikes(1, random) &&
                    !o.split.Strikes(2, random) && o.splitPieces == 256 && o.splitGapMs == 0 &&
                    o.slowDelayMs == 60000 && o.exception.IsSet() && o.exceptionCode == 255 &&
                    !o.badCrc.IsSet();
         }},
        {{"--auto-range", "--auto-range-every", "1", "--faults-off", "--log-gaps"},
         [](const TSimOptions& o) {
             return o.autoRange && o.instrument.autoRangeEvery == 1 && o.faultsOff && o.logGaps;
         }},
    };
    for (const TGoodCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const TParsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
        // Reached only after a successful parse: the assertion above leaves the whole test at the
        // first refused row, and the rows after it are then not tried.
        EXPECT_TRUE(c.holds(parsed.options));
    }
}

// A value out of its range, or of no form the option takes, is refused with its option named.
TEST(SimOptionsTest, ABadValueIsRefusedWithItsOptionNamed) {
    // Each row is exactly an option and its value, as the message check below uses c[0] and c[1].
    // Several rows lie one step beyond a value accepted above, such as address 248 after 247. The
    // "nan" row matters because NaN makes every ordered comparison false, so a test for "too low
    // or too high" alone would let it through.
    const QStringList cases[] = {
        {"--address", "0"},
        {"--address", "248"},
        {"--baud", "19200"},
        {"--voltage-range", "7"},
        {"--current-range", "-1"},
        {"--auto-range-every", "0"},
        {"--exception-code", "256"},
        {"--split-gap", "60001"},
        {"--split-pieces", "1"},
        {"--slow-delay", "x"},
        {"--nominal", "1000.5"},
        {"--current", "-0.1"},
        {"--power-factor", "nan"},
        {"--noise", "0.2"},
        {"--seed", "-1"},
        {"--disconnect-after", "1e3"},
        {"--fault-start", "0"},
        {"--no-answer", "x"},
        {"--bad-crc", "101%"},
        {"--tcp", ":502"},
        {"--tcp", "host:65536"},
        {"--rtu-over-tcp", "host:"},
    };
    for (const QStringList& c : cases) {
        SCOPED_TRACE(c.join(QLatin1Char(' ')).toStdString());
        const TParsed parsed = Parse(c);
        EXPECT_FALSE(parsed.ok);
        // The value is repeated as it was given, so {"--address", "248"} must yield "bad value for
        // --address: 248".
        EXPECT_EQ(parsed.message,
                  QStringLiteral("bad value for ") + c[0] + QStringLiteral(": ") + c[1]);
    }
}

// The whole message is compared, so a change of wording fails here too. In the first row each
// server option would be accepted by itself; it is the pair that is refused.
TEST(SimOptionsTest, WhatIsNoOptionOrTwoServersIsRefused) {
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--tcp", "1", "--rtu-over-tcp", "2"}, "--tcp and --rtu-over-tcp exclude each other"},
        {{"stray"}, "unexpected argument: stray"},
        {{"--nonsense"}, "Unknown option 'nonsense'."},
        {{"--address"}, "Missing value after '--address'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const TParsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.message, QString::fromUtf8(c.message));
    }
}

// The help lists the options in the order the manual page describes them.
TEST(SimOptionsTest, HelpListsEveryOptionInItsOrder) {
    // Asking for help counts as a successful parse, so a caller that looks at ok alone would go on
    // as if to run.
    const TParsed parsed = Parse({"--help"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.helpShown);
    QStringList names;
    // Matches at the start of every indented line, skips short names such as "-h, " and captures
    // the long name without its dashes. A wrapped description line that began with "--" would be
    // taken for an option as well.
    const QRegularExpression option(QStringLiteral("^ +(?:-[a-zA-Z?], )*--([a-z-]+)"),
                                    QRegularExpression::MultilineOption);
    // Qt's own (help, help-all from Qt 6.3 on, version) come first.
    const QStringList qtOwn{"help", "help-all", "version"};
    // The loop has no step of its own: next() moves the iterator on.
    for (auto it = option.globalMatch(parsed.message); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!qtOwn.contains(name)) {
            names << name;
        }
    }
    // Comparing one joined string catches a missing, an added and a moved option alike, and a
    // failure prints both orders.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("link device log tcp rtu-over-tcp address baud nominal "
                             "current power-factor noise voltage-range current-range auto-range "
                             "auto-range-every seed no-answer bad-crc exception exception-code "
                             "split split-gap split-pieces slow slow-delay disconnect-after "
                             "fault-start log-gaps faults-off"));
}

} // namespace
