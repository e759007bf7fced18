#include "TopTable.h"

#include <cstdio>

namespace ctl {

std::string oneLine(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

std::string isoTime(const timespec &wallTime)
{
    std::tm local = {};
    localtime_r(&wallTime.tv_sec, &local);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%s", date, wallTime.tv_nsec / 1000000, zone);
    return text;
}

std::string plainBlock(const TopSnapshot &snapshot, const timespec &wallTime)
{
    std::string block = "# " + isoTime(wallTime) + "\n";
    char figures[128];
    for (const TopNodeRow &row : snapshot.nodes) {
        std::snprintf(figures, sizeof figures, "\t%.2f\t%.3f\t%.3f\t", row.perSecond, row.meanMilliseconds,
                      row.longestMilliseconds);
        block += row.identifier + figures + oneLine(row.summary) + "\n";
    }
    for (const TopTriggerRow &row : snapshot.triggers) {
        std::snprintf(figures, sizeof figures, "\t%.2f\t%.2f\n", row.firedPerSecond, row.droppedPerSecond);
        block += row.port + figures;
    }
    return block;
}

}  // namespace ctl
