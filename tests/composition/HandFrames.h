#pragma once
// Hand-tracking frames as the tracking service sends them, for replays fed to
// composition-app in tests.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace painting {

// One frame of the tracking service's protocol: an interaction box 200 mm wide
// centred at (0, 200, 0), so a palm at (x, y, 0) mm lands at scene
// ((x) / 100, (y - 200) / 100). `turn` rolls the hand about z (degrees).
inline std::string frameLine(int frameId, double timestampSeconds, bool withHand, double x, double y,
                             double pinch, double turn = 0)
{
    const double t = turn * M_PI / 180;
    char hand[1024] = "";
    if (withHand)
        std::snprintf(hand, sizeof hand,
                      "{\"id\":7,\"type\":\"right\",\"confidence\":1,\"direction\":[0,0,-1],"
                      "\"palmNormal\":[%f,%f,0],\"palmPosition\":[%f,%f,0],\"stabilizedPalmPosition\":[%f,%f,0],"
                      "\"palmVelocity\":[0,0,0],\"sphereCenter\":[0,0,0],\"sphereRadius\":50,"
                      "\"pinchStrength\":%f,\"grabStrength\":0,\"timeVisible\":1.5}",
                      std::sin(t), -std::cos(t), x, y, x, y, pinch);
    char line[2048];
    std::snprintf(line, sizeof line,
                  "{\"id\":%d,\"timestamp\":%lld,\"currentFrameRate\":100,"
                  "\"interactionBox\":{\"center\":[0,200,0],\"size\":[200,200,200]},"
                  "\"hands\":[%s],\"pointables\":[],\"gestures\":[]}",
                  frameId, static_cast<long long>(timestampSeconds * 1e6), hand);
    return line;
}

// A recording written to a temporary file, removed with the object.
class RecordingFile {
public:
    explicit RecordingFile(const std::vector<std::string> &lines)
    {
        char pattern[] = "/tmp/zel-painting-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path_ = pattern;
        std::ofstream out(path_);
        for (const auto &l : lines) out << l << "\n";
    }
    ~RecordingFile() { std::remove(path_.c_str()); }
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace painting
