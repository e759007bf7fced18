#pragma once
// `composition-ctl top` on a terminal: the terminal taken over (keys read one
// by one without echo, the alternate screen, the cursor hidden) and given
// back on every way out, and the screen's layout.
#include <chrono>
#include <string>
#include <vector>

#include "TopFigures.h"

namespace ctl {

// The terminal, taken over by enter() and given back by leave(). Every exit
// path gives it back: leave() itself, exit() (fail() included: an atexit
// handler), and the signals that end the process (SIGABRT, SIGSEGV, SIGBUS,
// SIGFPE, SIGILL: given back, then the signal's earlier action). SIGINT,
// SIGTERM and SIGHUP are for the command to catch: it ends its loop and
// calls leave(). Ctrl-Z gives the terminal back while the process is
// stopped, and takes it again (asking for a redraw) when it continues.
namespace terminal {

// Takes over the terminal of `keys` and `screen` (file descriptors); false
// when either is not a terminal (nothing changed then).
bool enter(int keys, int screen);
// Gives the terminal back; does nothing when it is not taken. Async-signal-safe.
void leave();
// The window's size from TIOCGWINSZ (80x24 when it cannot tell).
void size(int *columns, int *rows);
// Whether the window changed size (SIGWINCH) or the process continued after
// a stop since the last call: the screen is to be drawn anew.
bool takeRedraw();

}  // namespace terminal

enum class TopSort { Time, Rate, Name };
const char *sortName(TopSort sort);
TopSort nextSort(TopSort sort);

// Node rows in the order of `sort`: time, longest mean time per execution
// first; rate, most executions per second first; name, by title then
// identifier. Trigger rows: by events fired (time and rate) or by port.
void sortRows(TopSnapshot &snapshot, TopSort sort);

// One line of the screen and how it is shown.
struct ScreenLine {
    std::string text;  // at most `columns` characters (UTF-8), without escapes
    enum Style { Plain, Bold, Inverse } style = Plain;
};

// What the screen shows besides the figures.
struct TopScreenInfo {
    std::string address;  // the telemetry link's
    TopState state = TopState::Running;
    TopSort sort = TopSort::Time;
    std::string notice;   // the outcome of the last key, for a few seconds
    std::chrono::system_clock::time_point wallTime;
};

// The screen for `snapshot` (rows already sorted): a header (composition,
// state, time; CPU use, frames painted per second, telemetry rate, sort),
// one row per node, one per trigger, the last error and the keys at the
// bottom. At most `rows` lines of at most `columns` characters; nodes that
// do not fit are counted in a last row.
std::vector<ScreenLine> topScreen(const TopSnapshot &snapshot, const std::string &name, const TopScreenInfo &info,
                                  int columns, int rows);

// The lines as the terminal's escape sequences: from the top left, each line
// cleared to its end, the rest of the screen cleared.
std::string screenText(const std::vector<ScreenLine> &lines);

// A summary (an HTML fragment) as one line of text: line breaks and list
// items become separators, other tags go, control characters become spaces.
std::string readableSummary(const std::string &summary);

// `text` cut or padded to exactly `width` characters (UTF-8 code points); a
// cut text ends with "…".
std::string fit(const std::string &text, size_t width);

}  // namespace ctl
