/*
 * Takes over and restores the terminal for the live top view, and lays out and encodes its screen.
 * enter saves the terminal settings and descriptors into file-level state that the signal handlers
 * read, installs the handlers once, then switches to key-by-key input without echo on the
 * alternate screen. giveBack undoes this and does nothing a second time, because of the `taken`
 * flag. The handlers only give the terminal back or set `redraw`, which the drawing loop polls
 * through takeRedraw. topScreen builds rows sized to the window from a snapshot already ordered by
 * sortRows, and screenText turns them into escape sequences for one write.
 */
#include "TopTerminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "TopTable.h"

namespace ctl {

namespace terminal {

namespace {

// Shared with the signal handlers: set before a handler is installed.
struct termios saved;
// Both stay -1 until enter stores them; size falls back to 80x24 while screenFd is negative.
int keysFd = -1, screenFd = -1;
// These are volatile sig_atomic_t because handlers read and write them. Because of `taken`, leave,
// the atexit call and the handlers can each call giveBack without restoring twice.
volatile sig_atomic_t taken = 0;  // the terminal is ours now
volatile sig_atomic_t redraw = 0;
// A later enter saves fresh settings and takes over again, but registers neither the atexit call
// nor the handlers a second time.
bool handlersInstalled = false;

// Signals whose default action ends the program: the terminal is given back
// first, then the signal is raised again with its earlier action.
const int fatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
// Indexed like fatalSignals; holds the action each signal had before installHandlers, for onFatal
// to put back.
struct sigaction earlierFatal[sizeof fatalSignals / sizeof fatalSignals[0]];

const char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";  // alternate screen, cursor hidden, cleared
const char leaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";        // plain text, cursor shown, main screen

// write may write only part of the text, so it loops. An interrupted write is retried; any other
// failure or a zero-byte write abandons the rest silently.
void writeAll(int fd, const char *text, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// Keys one by one, without echo; Ctrl-C and Ctrl-Z still signal.
void takeOver()
{
    // Starts from the saved settings so only these flags differ; ISIG stays on, which is why
    // Ctrl-C and Ctrl-Z still signal.
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // VMIN 1 with VTIME 0: a read waits for at least one byte, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(keysFd, TCSANOW, &raw);
    // `sizeof - 1` leaves out the array's terminating NUL.
    writeAll(screenFd, enterSequence, sizeof enterSequence - 1);
    taken = 1;
    // The alternate screen has just been cleared, so the loop must paint it again.
    redraw = 1;
}

void giveBack()
{
    if (!taken) return;
    // Cleared before restoring, so a fatal signal that arrives during the restore finds nothing
    // left to give back.
    taken = 0;
    writeAll(screenFd, leaveSequence, sizeof leaveSequence - 1);
    tcsetattr(keysFd, TCSANOW, &saved);
}

void onFatal(int number)
{
    // The handler's write, tcsetattr and sigaction calls can change errno, which the interrupted
    // code may be about to read.
    const int keptErrno = errno;
    giveBack();
    for (size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i)
        if (fatalSignals[i] == number) sigaction(number, &earlierFatal[i], nullptr);
    errno = keptErrno;
    // SA_NODEFER leaves this signal unblocked inside its own handler, so the raise is delivered at
    // once.
    raise(number);
}

void onStop(int)
{
    const int keptErrno = errno;
    // Read before giveBack clears it, so only a terminal that was taken is taken again after the
    // stop.
    const bool wasTaken = taken;
    giveBack();
    // Stop as Ctrl-Z would have, then take the terminal again.
    struct sigaction stop = {}, ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    // The default action for SIGTSTP stops the process; our own action is kept in `ours` for
    // afterwards.
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    // SIGTSTP is blocked while its own handler runs, since SA_NODEFER is not set for it. It must
    // be unblocked for the raise to stop the process, and the raise returns only once the process
    // is continued.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);
    // Our handler goes back in, so the next Ctrl-Z comes here again.
    sigaction(SIGTSTP, &ours, nullptr);
    // takeOver also asks for a redraw, so the screen is painted again on continuing.
    if (wasTaken && !taken) takeOver();
    errno = keptErrno;
}

void onContinue(int)
{
    const int keptErrno = errno;
    // A stop that does not come through Ctrl-Z (SIGSTOP cannot be caught) skips onStop, so a
    // continue still asks for a redraw here.
    redraw = 1;
    errno = keptErrno;
}

void onResize(int) { redraw = 1; }

void installHandlers()
{
    if (handlersInstalled) return;
    handlersInstalled = true;
    // Registered once, so any exit() gives the terminal back, however deep it is called.
    std::atexit(leave);
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onFatal;
    // SA_RESETHAND makes the handler run once, after which the default applies; SA_NODEFER lets
    // the re-raise inside the handler be delivered.
    action.sa_flags = SA_NODEFER | SA_RESETHAND;
    for (size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i)
        sigaction(fatalSignals[i], &action, &earlierFatal[i]);
    // The remaining handlers stay installed. Without SA_RESTART, a blocking call they interrupt
    // may fail with EINTR, which wakes the loop.
    action.sa_flags = 0;
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace

bool enter(int keys, int screen)
{
    // Both checks come before any state changes, so a false return leaves everything as it was.
    if (!isatty(keys) || !isatty(screen)) return false;
    // `saved` is filled before the handlers are installed, since giveBack restores from it.
    if (tcgetattr(keys, &saved) != 0) return false;
    keysFd = keys;
    screenFd = screen;
    installHandlers();
    takeOver();
    return true;
}

void leave() { giveBack(); }

void size(int *columns, int *rows)
{
    struct winsize window = {};
    // The ioctl can fail or report a zero size; either way the default 80x24 is used.
    if (screenFd >= 0 && ioctl(screenFd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        *columns = window.ws_col;
        *rows = window.ws_row;
    } else {
        *columns = 80;
        *rows = 24;
    }
}

bool takeRedraw()
{
    // Reads the flag and clears it, so any number of signals since the last call yields one
    // redraw.
    const bool asked = redraw;
    redraw = 0;
    return asked;
}

}  // namespace terminal

const char *sortName(TopSort sort)
{
    switch (sort) {
    case TopSort::Time: return "time";
    case TopSort::Rate: return "rate";
    case TopSort::Name: return "name";
    }
    return "?";
}

TopSort nextSort(TopSort sort)
{
    // Cycles Time → Rate → Name → Time.
    return sort == TopSort::Time ? TopSort::Rate : sort == TopSort::Rate ? TopSort::Name : TopSort::Time;
}

void sortRows(TopSnapshot &snapshot, TopSort sort)
{
    // Ties on title fall back to the identifier, so rows with equal titles keep a fixed order.
    const auto byName = [](const TopNodeRow &a, const TopNodeRow &b) {
        return a.title != b.title ? a.title < b.title : a.identifier < b.identifier;
    };
    // Time compares mean descending, then rate descending, then name; Rate skips the mean; Name
    // uses only the name. Example: means 2.0 and 2.0 with rates 10 and 5 put the rate-10 row first
    // under Time.
    std::stable_sort(snapshot.nodes.begin(), snapshot.nodes.end(), [&](const TopNodeRow &a, const TopNodeRow &b) {
        if (sort == TopSort::Time && a.meanMilliseconds != b.meanMilliseconds)
            return a.meanMilliseconds > b.meanMilliseconds;
        if (sort != TopSort::Name && a.perSecond != b.perSecond) return a.perSecond > b.perSecond;
        return byName(a, b);
    });
    std::stable_sort(snapshot.triggers.begin(), snapshot.triggers.end(),
                     [&](const TopTriggerRow &a, const TopTriggerRow &b) {
                         if (sort != TopSort::Name && a.firedPerSecond != b.firedPerSecond)
                             return a.firedPerSecond > b.firedPerSecond;
                         // Port names ascending settle equal rates, and decide the whole order
                         // under Name.
                         return a.port < b.port;
                     });
}

namespace {

size_t codePoints(const std::string &text)
{
    size_t count = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é"
    // counts 1. This is a code point count, not a column count.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string format(const char *pattern, double value)
{
    char text[48];
    // The output is cut to 47 characters if the pattern and value make it longer.
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string clockTime(std::chrono::system_clock::time_point wallTime)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wallTime);
    std::tm local = {};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// `left`, then `right` at the right edge when there is room for both.
std::string spread(const std::string &left, const std::string &right, size_t columns)
{
    // A narrow window cuts the left part first.
    const size_t rightWidth = codePoints(right);
    // If the right part and its two-space gap do not fit, only the right part is shown: at 30
    // columns, a 29-character right part is shown alone.
    if (rightWidth + 2 > columns) return fit(right, columns);
    // The left part is fitted to the room left, so the line is exactly `columns` wide: 80 columns
    // with a 30-character right part gives 48 + 2 + 30.
    return fit(left, columns - rightWidth - 2) + "  " + right;
}

}  // namespace

std::string readableSummary(const std::string &summary)
{
    // Summaries are HTML fragments: a run of line breaks becomes " · ", the
    // end of a list item ", " and other tags go.
    const char lineBreak = '\x01', itemEnd = '\x02';
    std::string marked;
    for (size_t i = 0; i < summary.size();) {
        if (summary[i] != '<') {
            const unsigned char c = static_cast<unsigned char>(summary[i++]);
            marked += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
            continue;
        }
        const size_t end = summary.find('>', i);
        if (end == std::string::npos) {
            // An unclosed '<' keeps the rest of the text as it stands.
            marked += summary.substr(i);
            break;
        }
        std::string tag = summary.substr(i + 1, end - i - 1);
        // Lowercased, so <BR>, <Br/> and <br /> all match.
        for (char &c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tag == "br" || tag == "br/" || tag == "br /") marked += lineBreak;
        else if (tag == "/li") marked += itemEnd;
        // Tags other than line breaks and list-item ends are dropped with no trace.
        i = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < marked.size();) {
        if (marked[i] != lineBreak && marked[i] != itemEnd) {
            // Leading spaces and runs of spaces collapse to at most one.
            if (!(marked[i] == ' ' && (out.empty() || out.back() == ' '))) out += marked[i];
            ++i;
            continue;
        }
        bool anyBreak = false;
        // Consumes a run of markers and spaces. One line break anywhere in the run gives " · ",
        // while item ends alone give ", ". No separator is added at the start or the end:
        // "a<br><br>b" becomes "a · b" and "<li>x</li><li>y</li>" becomes "x, y".
        for (; i < marked.size() && (marked[i] == lineBreak || marked[i] == itemEnd || marked[i] == ' '); ++i)
            anyBreak = anyBreak || marked[i] == lineBreak;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (!out.empty() && i < marked.size()) out += anyBreak ? " · " : ", ";
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // "&amp;" comes last, so "&amp;lt;" ends as "&lt;" rather than "<". Each search resumes after
    // the inserted character, so replacements are not scanned again.
    for (const char *entity : {"&lt;", "&gt;", "&quot;", "&amp;"}) {
        const std::string from = entity, to = from == "&lt;" ? "<" : from == "&gt;" ? ">" : from == "&amp;" ? "&" : "\"";
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

std::string fit(const std::string &text, size_t width)
{
    const size_t length = codePoints(text);
    // A text that fits is padded with spaces to exactly `width` code points.
    if (length <= width) return text + std::string(width - length, ' ');
    if (width == 0) return {};
    std::string cut;
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Keeps `width - 1` code points to leave room for "…". Continuation bytes are never
        // counted, so they stay with their code point. Example: "abcdef" at width 4 gives "abc…".
        if ((c & 0xC0) != 0x80 && ++kept > width - 1) break;
        cut += text[i];
    }
    return cut + "…";
}

std::vector<ScreenLine> topScreen(const TopSnapshot &snapshot, const std::string &name, const TopScreenInfo &info,
                                  int columnCount, int rowCount)
{
    // The layout assumes at least 20 columns and 1 row, whatever the window reports.
    const size_t columns = static_cast<size_t>(std::max(columnCount, 20));
    const size_t rows = static_cast<size_t>(std::max(rowCount, 1));
    std::vector<ScreenLine> top, nodes, bottom;

    top.push_back({spread("composition-ctl top  " + name + "  " + info.address,
                          std::string("state: ") + stateName(info.state) + "  " + clockTime(info.wallTime), columns),
                   ScreenLine::Bold});
    std::string figures = "CPU ";
    if (snapshot.cpuPercent)
        figures += format("%.0f%%", *snapshot.cpuPercent) + " (user " + format("%.0f%%", *snapshot.userPercent) +
                   ", system " + format("%.0f%%", *snapshot.systemPercent) + ")";
    else
        figures += "-";
    figures += "   frames painted " + (snapshot.framesPerSecond ? format("%.1f/s", *snapshot.framesPerSecond) : "-");
    figures += "   received " + format("%.0f msg/s", snapshot.messagesPerSecond);
    figures += "   over " + format("%.1f s", snapshot.seconds) + "   sort: " + sortName(info.sort);
    top.push_back({fit(figures, columns)});
    top.push_back({fit("", columns)});

    // Column widths: the numbers keep theirs; the identifier, then the
    // title, give way on a narrow window; the summary takes what is left.
    size_t titleWidth = 5, idWidth = 10;
    for (const TopNodeRow &row : snapshot.nodes) {
        titleWidth = std::max(titleWidth, codePoints(row.title));
        idWidth = std::max(idWidth, codePoints(row.identifier));
    }
    // Caps, after growing to the longest title and identifier: titles at 24, identifiers at 56.
    titleWidth = std::min<size_t>(titleWidth, 24);
    idWidth = std::min<size_t>(idWidth, 56);
    // Each of the three number columns is 9 wide plus a two-space gap.
    const size_t numbers = 3 * 11;
    while (titleWidth + idWidth + 4 + numbers > columns && idWidth > 12) --idWidth;
    while (titleWidth + idWidth + 4 + numbers > columns && titleWidth > 8) --titleWidth;
    const size_t used = titleWidth + 2 + idWidth + 2 + numbers;
    // A summary is shown only when at least 8 columns remain for it. Example: 120 columns, titles
    // 24 and identifiers 30 give used = 91, leaving a 27-column summary.
    const size_t summaryWidth = used + 2 + 8 <= columns ? columns - used - 2 : 0;
    const auto nodeLine = [&](const std::string &title, const std::string &id, const std::string &rate,
                              const std::string &mean, const std::string &longest, const std::string &summary) {
        std::string line = fit(title, titleWidth) + "  " + fit(id, idWidth) + "  " + fit(rate, 9) + "  " +
                           fit(mean, 9) + "  " + fit(longest, 9);
        if (summaryWidth) line += "  " + fit(summary, summaryWidth);
        return fit(line, columns);
    };
    // Right-aligns to 9 by byte count, which suits the ASCII headers and the dash.
    const auto right = [](const std::string &text) { return std::string(text.size() < 9 ? 9 - text.size() : 0, ' ') + text; };
    top.push_back({nodeLine("NODE", "IDENTIFIER", right("RUNS/S"), right("MEAN ms"), right("MAX ms"), "LAST OUTPUT"),
                   ScreenLine::Inverse});
    for (const TopNodeRow &row : snapshot.nodes) {
        // A node that did not run in the window shows '-' for its times rather than zeros.
        const bool ran = row.perSecond > 0;
        nodes.push_back({nodeLine(row.title, row.identifier, format("%9.1f", row.perSecond),
                                  ran ? format("%9.3f", row.meanMilliseconds) : right("-"),
                                  ran ? format("%9.3f", row.longestMilliseconds) : right("-"), readableSummary(row.summary))});
    }

    // The port column spans the title and identifier columns, so the trigger figures line up under
    // the first two node number columns.
    const size_t portWidth = titleWidth + 2 + idWidth;
    const auto triggerLine = [&](const std::string &port, const std::string &fired, const std::string &dropped) {
        return fit(fit(port, portWidth) + "  " + fit(fired, 9) + "  " + fit(dropped, 9), columns);
    };
    bottom.push_back({fit("", columns)});
    bottom.push_back({triggerLine("TRIGGER PORT", right("FIRED/S"), right("DROPPED/S")), ScreenLine::Inverse});
    for (const TopTriggerRow &row : snapshot.triggers)
        bottom.push_back({triggerLine(row.port, format("%9.1f", row.firedPerSecond), format("%9.1f", row.droppedPerSecond))});
    bottom.push_back({fit("", columns)});
    if (snapshot.errors)
        bottom.push_back({fit("error: " + oneLine(snapshot.lastError) + "  (" + std::to_string(snapshot.errors) +
                                  (snapshot.errors == 1 ? " error" : " errors") + ")",
                              columns),
                          ScreenLine::Bold});
    const std::string keys = std::string("q quit  s sort: ") + sortName(info.sort) + "  p " +
                             (info.state == TopState::Paused ? "unpause" : "pause");
    bottom.push_back({spread(keys, oneLine(info.notice), columns)});

    // The nodes give way first, then the triggers and the header.
    std::vector<ScreenLine> screen = top;
    // `fixed` counts the header and footer lines, which are kept before any node.
    const size_t fixed = top.size() + bottom.size();
    if (fixed + nodes.size() <= rows) {
        screen.insert(screen.end(), nodes.begin(), nodes.end());
    } else if (fixed < rows) {
        // Shows room - 1 nodes and a count line. Example: 30 rows, 12 fixed lines and 25 nodes
        // give room 18, so 17 nodes and "… 8 more nodes".
        const size_t room = rows - fixed;
        screen.insert(screen.end(), nodes.begin(), nodes.begin() + static_cast<long>(room - 1));
        screen.push_back({fit("… " + std::to_string(nodes.size() - (room - 1)) + " more nodes (a taller window shows them)",
                              columns)});
    }
    screen.insert(screen.end(), bottom.begin(), bottom.end());
    // Reached only when the fixed lines alone exceed the rows; the lines are cut from the bottom,
    // but the keys line is put back last.
    if (screen.size() > rows) {
        // Too small for even that: the keys line stays, at the bottom.
        ScreenLine keysLine = screen.back();
        screen.resize(rows - 1);
        screen.push_back(keysLine);
    }
    return screen;
}

std::string screenText(const std::vector<ScreenLine> &lines)
{
    // Starts at the top left and draws over the previous screen; each line then clears its own
    // leftover and the end clears below.
    std::string text = "\x1b[H";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].style == ScreenLine::Bold) text += "\x1b[1m";
        if (lines[i].style == ScreenLine::Inverse) text += "\x1b[7m";
        text += lines[i].text;
        // The style is reset before clearing to the end of the line, so a bold or inverse style
        // does not reach into the cleared part.
        text += "\x1b[0m\x1b[K";
        // No line break after the last line, so a screen that fills every row does not scroll.
        if (i + 1 < lines.size()) text += "\r\n";
    }
    return text + "\x1b[J";
}

}  // namespace ctl
