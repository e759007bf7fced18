#pragma once
// What a shell command prints on its standard output, for the window tests
// that drive X tools (xdotool, import) and read movies back (ffprobe, ffmpeg).
#include <cstdio>
#include <string>

namespace zel::test {

inline std::string run(const std::string &command)
{
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

}  // namespace zel::test
