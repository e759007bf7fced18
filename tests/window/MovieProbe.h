#pragma once
// Reads movies back with FFmpeg's own tools: ffprobe for the stream and its
// packets, ffmpeg for decoded pixels.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "window/CommandOutput.h"

namespace zel::test {

inline bool movieToolsInstalled()
{
    return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0;
}

struct MovieInfo {
    std::string codec;
    int width = 0, height = 0;
    std::vector<double> times;  // presentation time of each packet, seconds, in file order
};

inline MovieInfo probeMovie(const std::string &path)
{
    MovieInfo info;
    std::istringstream stream(run("ffprobe -v error -select_streams v:0 -show_entries "
                                            "stream=codec_name,width,height:packet=pts_time -of default=nw=1 '" +
                                            path + "'"));
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("codec_name=", 0) == 0)
            info.codec = line.substr(11);
        else if (line.rfind("width=", 0) == 0)
            info.width = std::atoi(line.c_str() + 6);
        else if (line.rfind("height=", 0) == 0)
            info.height = std::atoi(line.c_str() + 7);
        else if (line.rfind("pts_time=", 0) == 0)
            info.times.push_back(std::atof(line.c_str() + 9));
    }
    return info;
}

inline bool strictlyIncreasing(const std::vector<double> &values)
{
    for (size_t i = 1; i < values.size(); ++i)
        if (!(values[i] > values[i - 1]))
            return false;
    return true;
}

// Every frame of the movie (none repeated to fill time) decoded and scaled
// to width x height, RGB.
inline std::vector<std::vector<unsigned char>> decodeFrames(const std::string &path, int width, int height)
{
    std::string raw = run("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -vf scale=" + std::to_string(width) + ":" +
                                    std::to_string(height) + " -f rawvideo -pix_fmt rgb24 -");
    size_t frameBytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<unsigned char>> frames;
    for (size_t offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes)
        frames.emplace_back(raw.begin() + offset, raw.begin() + offset + frameBytes);
    return frames;
}

// A pixel near (r, g, b), allowing for 4:2:0 and compression.
inline bool near(const unsigned char *rgb, int r, int g, int b, int tolerance = 40)
{
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance && std::abs(rgb[2] - b) <= tolerance;
}

}  // namespace zel::test
