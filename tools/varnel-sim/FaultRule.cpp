/*
 * Reads a fault rule from text and decides for each request whether it strikes; Parse leaves at
 * least one of count and rate at zero, and Strikes looks at count first.
 */
#include "tools/varnel-sim/FaultRule.h"

bool TFaultRule::Parse(const QString& text) {
    bool ok = false;
    if (text.endsWith(QLatin1Char('%'))) {
        const double percent = text.chopped(1).toDouble(&ok);
        // The negated range also refuses NaN, for which both comparisons are false.
        if (!ok || !(percent >= 0.0 && percent <= 100.0))
            return false;
        rate = percent / 100.0;
        count = 0;
        return true;
    }
    const qulonglong n = text.toULongLong(&ok);
    if (!ok)
        return false;
    count = n;
    rate = 0.0;
    return true;
}

bool TFaultRule::Strikes(std::uint64_t index, std::mt19937_64& random) const {
    if (count > 0)
        return index <= count;
    if (rate > 0.0)
        return std::uniform_real_distribution<double>(0.0, 1.0)(random) < rate;
    return false;
}
