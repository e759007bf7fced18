/*
 * Draws a one-line progress bar. start records the start time; update stores the count and redraws
 * at most every 100 ms except at the end; finish draws once more and ends the line, and nothing
 * draws after it. draw asks the terminal for its width, and line builds the text only from the
 * count, total, elapsed seconds and width.
 */
#include "RenderProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace ctl::render {

ProgressBar::ProgressBar(size_t total, bool enabled, std::FILE *out) : total_(total), enabled_(enabled), out_(out) {}

void ProgressBar::start()
{
    started_ = true;
    startedAt_ = Clock::now();
    draw();
}

void ProgressBar::update(size_t done)
{
    done_ = done;
    if (!enabled_ || finished_) return;
    // Skipped when drawn within the last 100 ms, unless done has reached total, so the last frame
    // is always shown.
    if (done_ < total_ && drawn_ && Clock::now() - drawnAt_ < std::chrono::milliseconds(100)) return;
    draw();
}

void ProgressBar::finish()
{
    if (!enabled_ || finished_) return;
    draw();
    finished_ = true;
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressBar::draw()
{
    if (!enabled_ || finished_) return;
    int columns = 80;
    winsize size{};
    // 80 columns when out is not a terminal; one fewer than the width goes to line, so the text
    // never fills the last column.
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    const double seconds = started_ ? std::chrono::duration<double>(Clock::now() - startedAt_).count() : 0;
    // Back to the start of the line, the new text, and the rest of the old one cleared.
    std::fprintf(out_, "\r%s\033[K", line(done_, total_, seconds, columns - 1).c_str());
    std::fflush(out_);
    drawn_ = true;
    drawnAt_ = Clock::now();
}

std::string ProgressBar::line(size_t done, size_t total, double seconds, int columns)
{
    done = std::min(done, total);
    char figures[128];
    const double rate = seconds > 0 && done > 0 ? done / seconds : 0;
    std::string left = "-:--";
    if (done == total) {
        left = "0:00";
    } else if (rate > 0) {
        // Example: 120 of 307 after 2.65 s is 45.3 frames/s; 187 / 45.3 ≈ 4.1, so 4 s, shown as
        // 0:04.
        const long s = std::lround((total - done) / rate);
        char text[32];
        if (s >= 3600)
            std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
        left = text;
    }
    std::snprintf(figures, sizeof figures, "  %zu/%zu frames  %.1f frames/s  %s left", done, total, rate,
                  left.c_str());
    std::string text = figures;
    // The bar takes what the figures leave, between 10 and 40 characters.
    const int room = columns - static_cast<int>(text.size()) - 2;
    // The 2 is for the brackets: with 79 columns and the 42 characters of "  120/307 frames  45.3
    // frames/s  0:04 left", room and bar are both 35.
    if (room >= 10) {
        const int width = std::min(room, 40);
        // Truncated, so the bar is full only once done equals total; a total of 0 shows a full
        // bar.
        const int filled = total ? static_cast<int>(static_cast<double>(done) / total * width) : width;
        text = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + text;
    } else {
        // Too narrow for a bar: the figures alone, without their two leading spaces.
        text = text.substr(2);
    }
    if (columns > 0 && static_cast<int>(text.size()) > columns) text.resize(columns);
    return text;
}

}  // namespace ctl::render
