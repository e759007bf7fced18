#pragma once
// render's progress bar on the terminal: frames done of the total, frames per
// second and the time left, redrawn in place on one line of standard error.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace ctl::render {

class ProgressBar {
public:
    // Draws only when `enabled` (render: standard error is a terminal and
    // --quiet was not given).
    ProgressBar(size_t total, bool enabled, std::FILE *out = stderr);
    // Counts from now: the first frame is on its way.
    void start();
    // `done` frames are finished; redraws at most ten times a second, and
    // always for the last frame.
    void update(size_t done);
    // Draws the last state and ends the line (once).
    void finish();

    // The line for `done` of `total` frames after `seconds`, at most `columns`
    // characters wide, e.g.
    // "[#########-----------]  120/307 frames  45.2 frames/s  0:04 left".
    static std::string line(size_t done, size_t total, double seconds, int columns);

private:
    void draw();

    using Clock = std::chrono::steady_clock;
    const size_t total_;
    const bool enabled_;
    std::FILE *out_;
    size_t done_ = 0;
    bool started_ = false, drawn_ = false, finished_ = false;
    Clock::time_point startedAt_, drawnAt_;
};

}  // namespace ctl::render
