/*
 * Turns a benchmark's arguments into options in one pass from left to right, so a later plain
 * number replaces an earlier one and repeated applications add up in order.
 */
#include "BenchOptions.h"

#include <algorithm>

BenchOptions BenchOptions::parse(const QStringList& arguments, int defaultRounds) {
    BenchOptions options;
    options.rounds = defaultRounds;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--busy") && i + 1 < arguments.size())
            options.busy = std::max(0, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--application") && i + 1 < arguments.size())
            options.applications.append(arguments[++i]);
        else
            options.rounds = std::max(3, arguments[i].toInt());
    }
    return options;
}
