/*
 * Turns a snapshot into the block the terminal-less mode prints. isoTime stamps the block, oneLine
 * flattens each node summary, and plainBlock writes one tab-separated line per node and one per
 * trigger port, in the order the snapshot already holds.
 */
#include "TopTable.h"

#include <cstdio>
#include <ctime>

namespace ctl {

std::string oneLine(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

std::string isoTime(std::chrono::system_clock::time_point wallTime)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wallTime);
    // `%` keeps the sign of the dividend, so a time before the epoch gives -999 to -1 here; the
    // print below adds 1000 then, turning -250 into 750.
    const long milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(wallTime.time_since_epoch()).count() % 1000);
    std::tm local = {};
    localtime_r(&seconds, &local);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%s", date, milliseconds < 0 ? milliseconds + 1000 : milliseconds, zone);
    return text;
}

std::string plainBlock(const TopSnapshot &snapshot, std::chrono::system_clock::time_point wallTime)
{
    std::string block = "# " + isoTime(wallTime) + "\n";
    char figures[128];
    for (const TopNodeRow &row : snapshot.nodes) {
        std::snprintf(figures, sizeof figures, "\t%.2f\t%.3f\t%.3f\t", row.perSecond, row.meanMilliseconds,
                      row.longestMilliseconds);
        // Only the summary is flattened; the identifier is written as it stands.
        block += row.identifier + figures + oneLine(row.summary) + "\n";
    }
    for (const TopTriggerRow &row : snapshot.triggers) {
        std::snprintf(figures, sizeof figures, "\t%.2f\t%.2f\n", row.firedPerSecond, row.droppedPerSecond);
        block += row.port + figures;
    }
    return block;
}

}  // namespace ctl
