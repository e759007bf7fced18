/*
 * Saves DOT text either as the text itself or as a picture drawn by Graphviz's dot. The output
 * goes into a temporary file beside the target, which is renamed over the target only when
 * everything succeeded. writeGraphFile picks the format from the extension and hands
 * writeFileWhole a callback. The callback either writes the text directly or runs dot with the
 * temporary's descriptor as dot's standard output. Failures come back as text for the user rather
 * than as exceptions.
 */
#include "GraphFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char **environ;

namespace ctl {

namespace {

namespace fs = std::filesystem;

bool writeAll(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Short writes continue from where they stopped, and a signal interruption is retried. Any
        // other failed or zero-length write returns false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The last lines of what dot wrote to its standard error, for the message.
std::string tail(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Keeps only the end, so a 1000-character message becomes "..." followed by its last 600
    // characters.
    if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
    return text;
}

// Runs `dot -T<format>` with `dotText` as its input and `outputFd` as its
// output. Empty on success, else what went wrong.
std::string runDot(const std::string &format, const std::string &dotText, int outputFd)
{
    // The text goes in through a memory file rather than a pipe, so dot can
    // stop reading at any point (a syntax error) without this side blocking.
    const int input = memfd_create("composition-graph", MFD_CLOEXEC);
    if (input < 0) return std::string("cannot hold the graph for dot: ") + std::strerror(errno);
    // The offset is rewound after writing so that dot reads the graph from its start.
    if (!writeAll(input, dotText) || lseek(input, 0, SEEK_SET) != 0) {
        const std::string problem = std::string("cannot hold the graph for dot: ") + std::strerror(errno);
        ::close(input);
        return problem;
    }
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        ::close(input);
        return std::string("cannot run dot: ") + std::strerror(errno);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const std::string typeOption = "-T" + format;
    char dot[] = "dot";
    char *argv[] = {dot, const_cast<char *>(typeOption.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "dot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    ::close(errors[1]);
    // Closing this side's copy of the error pipe's write end lets the read loop below see
    // end-of-file once dot exits.
    if (spawned != 0) {
        ::close(errors[0]);
        return std::string("cannot run Graphviz's dot: ") + std::strerror(spawned) +
               " (it comes with the graphviz package)";
    }

    std::string messages;
    char buffer[4096];
    // All of dot's error output is drained before waiting, so dot cannot block on a full pipe
    // while this side waits for it.
    for (;;) {
        const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        messages.append(buffer, static_cast<size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // For example, dot exiting with 1 gives "ended with status 1", and a kill gives "by signal 9".
    std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                        : "by signal " + std::to_string(WTERMSIG(status));
    std::string problem = "Graphviz's dot failed (ended " + how + ")";
    if (!tail(messages).empty()) problem += ":\n" + tail(messages);
    return problem;
}

// The umask can only be read by setting it, so it is set to 0 and restored. 0666 less a umask of
// 022 gives 0644, the mode an ordinary new file would get.
mode_t creationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string graphFormatOf(const std::string &path)
{
    // Compared case-insensitively: "Graph.SVG" yields "svg", and "a.txt" or a name with no
    // extension yields empty text.
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".dot" || extension == ".svg" || extension == ".png") return extension.substr(1);
    return {};
}

std::string writeFileWhole(const std::string &path,
                           const std::function<std::string(int fd, const std::string &temporary)> &write)
{
    // A temporary file in the same folder, so the rename that completes it
    // cannot cross file systems.
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name such as ".graph.svg.XXXXXX"; mkostemp replaces the Xs in place, which is why
    // the string's own buffer is passed.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return "cannot write '" + path + "': " + std::strerror(errno);
    // mkostemp creates the file readable only by its owner; this widens it to what the umask
    // allows.
    fchmod(fd, creationMode());

    std::string problem = write(fd, temporary);
    // A failing close is reported only when nothing failed earlier, so the first cause is the one
    // kept.
    if (::close(fd) != 0 && problem.empty()) problem = "cannot write '" + path + "': " + std::strerror(errno);
    if (problem.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        problem = "cannot write '" + path + "': " + std::strerror(errno);
    // On any failure the temporary is removed and an existing file at `path` stays as it was.
    if (!problem.empty()) ::unlink(temporary.c_str());
    return problem;
}

std::string writeGraphFile(const std::string &dotText, const std::string &path)
{
    const std::string format = graphFormatOf(path);
    if (format.empty()) return "'" + path + "' does not end in .dot, .svg or .png";
    return writeFileWhole(path, [&](int fd, const std::string &) -> std::string {
        if (format == "dot") {
            if (!writeAll(fd, dotText)) return "cannot write '" + path + "': " + std::strerror(errno);
            return {};
        }
        std::string problem = runDot(format, dotText, fd);
        struct stat written = {};
        // A dot that exits with 0 but leaves the file empty still counts as a failure. The size is
        // read through the descriptor dot wrote to.
        if (problem.empty() && (fstat(fd, &written) != 0 || written.st_size == 0))
            problem = "Graphviz's dot wrote no picture";
        return problem;
    });
}

}  // namespace ctl
