// composition-ctl: a command-line runner for composition-app. It launches a
// composition and supervises it, and sends it control requests (stop, pause,
// unpause, get and set port values, fire triggers, published ports) or prints
// its telemetry, over the program's ZeroMQ control and telemetry links.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "GraphLive.h"
#include "LiveFigures.h"
#include "SaveImage.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const char usage[] =
    "Usage: composition-ctl <command> [options]\n"
    "Commands:\n"
    "  launch [--program PATH] [-- ARGS...]  start composition-app and supervise it until it ends\n"
    "  stop [--timeout S]                    stop the composition (S >= 0: end the process after S seconds)\n"
    "  pause | unpause                       stop or restart the composition's triggers\n"
    "  get-input ID [--interprocess]         print an input port's value (JSON)\n"
    "  get-output ID [--interprocess]        print an output port's value (JSON)\n"
    "  summary ID [--output]                 print a port's summary (input port unless --output)\n"
    "  set ID JSON                           set an input port's value\n"
    "  fire ID                               fire a trigger port\n"
    "  published                             list the published ports\n"
    "  save-image [ID] FILE.png              save an image port's picture (default: the canvas held)\n"
    "  graph FILE.svg|FILE.png|FILE.dot [--live S]\n"
    "                                        draw the composition's graph (with Graphviz's dot); --live:\n"
    "                                        watch telemetry for S seconds first, colour each node by its\n"
    "                                        mean time per execution, label cables with events per second\n"
    "  telemetry [--json] [--type T] [--id ID] [--count N]\n"
    "                                        print telemetry messages, one per line\n"
    "Options for every command:\n"
    "  --control ADDRESS --telemetry ADDRESS the composition's links (default: the one started by launch)\n"
    "  --wait S                              how long to wait for an answer (default 5 s)\n";

// The painting composition's canvas: what save-image saves without a port.
// It is the canvas the composition holds (the hold node's new value), which a
// pause and a live replacement keep; the rendered image of a composition that
// has just replaced another is empty until it renders.
const char canvasPort[] = "zel_data_hold_ZelImage__HoldValue2__runtime__newValue_event";

// Our own control request for the composition's graph as DOT text.
const int graphRequest = 1001;

const char *telemetryNames[] = {"statistics",          "node-execution-started", "node-execution-finished",
                                "input-port-updated",  "output-port-updated",    "event-dropped",
                                "error",               "stop-requested"};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "composition-ctl: %s\n", message.c_str());
    std::exit(1);
}

// Where launch records the addresses of the composition it supervises.
fs::path stateFile()
{
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtimeDir && *runtimeDir ? fs::path(runtimeDir) : fs::temp_directory_path();
    return base / ("composition-ctl-" + std::to_string(getuid())) / "current";
}

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> programArgs;
    std::optional<std::string> control, telemetry, program, type, id;
    std::optional<double> timeout, live;
    double wait = 5;
    bool interprocess = false, output = false, json = false;
    long count = -1;
};

Options parse(int argc, char **argv)
{
    Options o;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        std::exit(argc < 2 ? 2 : 0);
    }
    o.command = argv[1];
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string("option ") + argv[i] + " needs a value (see composition-ctl --help)");
        return argv[++i];
    };
    auto number = [&](int &i) -> double {
        std::string text = value(i);
        char *end = nullptr;
        double n = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end)
            fail("option " + std::string(argv[i - 1]) + " needs a number, not '" + text + "'");
        return n;
    };
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i)
                o.programArgs.push_back(argv[i]);
        } else if (a == "--control") o.control = value(i);
        else if (a == "--telemetry") o.telemetry = value(i);
        else if (a == "--program") o.program = value(i);
        else if (a == "--timeout") o.timeout = number(i);
        else if (a == "--wait") o.wait = number(i);
        else if (a == "--live") o.live = number(i);
        else if (a == "--type") o.type = value(i);
        else if (a == "--id") o.id = value(i);
        else if (a == "--count") o.count = static_cast<long>(number(i));
        else if (a == "--interprocess") o.interprocess = true;
        else if (a == "--output") o.output = true;
        else if (a == "--json") o.json = true;
        else if (a.rfind("--", 0) == 0) fail("unknown option '" + a + "' (see composition-ctl --help)");
        else o.positional.push_back(a);
    }
    return o;
}

void resolveAddresses(Options &o)
{
    if (o.control && o.telemetry)
        return;
    std::ifstream in(stateFile());
    std::string control, telemetry;
    if (!(in >> control >> telemetry))
        fail("no composition to talk to: start one with 'composition-ctl launch', or give --control and --telemetry");
    if (!o.control)
        o.control = control;
    if (!o.telemetry)
        o.telemetry = telemetry;
}

// One frame of a request or reply.
struct Frame {
    std::string bytes;
    static Frame ofInt(int v) { return {std::string(reinterpret_cast<char *>(&v), sizeof v)}; }
    static Frame ofBool(bool v) { return {std::string(1, v ? '\1' : '\0')}; }
    static Frame ofText(const std::string &t) { return {t + '\0'}; }
    // A text part; nullopt for an absent text (a 0-byte frame).
    std::optional<std::string> text() const
    {
        if (bytes.empty())
            return std::nullopt;
        return bytes.substr(0, bytes.find('\0'));
    }
};

std::vector<Frame> receiveMessage(void *socket)
{
    std::vector<Frame> frames;
    int more = 1;
    while (more) {
        zmq_msg_t m;
        zmq_msg_init(&m);
        if (zmq_msg_recv(&m, socket, 0) < 0) {
            zmq_msg_close(&m);
            return {};
        }
        frames.push_back({std::string(static_cast<char *>(zmq_msg_data(&m)), zmq_msg_size(&m))});
        zmq_msg_close(&m);
        size_t size = sizeof more;
        zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size);
    }
    return frames;
}

int intOf(const Frame &f)
{
    int v = 0;
    if (f.bytes.size() == sizeof v)
        std::memcpy(&v, f.bytes.data(), sizeof v);
    return v;
}

uint64_t uint64Of(const Frame &f)
{
    uint64_t v = 0;
    if (f.bytes.size() == sizeof v)
        std::memcpy(&v, f.bytes.data(), sizeof v);
    return v;
}

// Sends one request and gives the reply's parts (type frame removed).
std::vector<Frame> request(void *context, const Options &o, int code, const std::vector<Frame> &parts)
{
    void *socket = zmq_socket(context, ZMQ_REQ);
    int linger = 0, timeoutMs = static_cast<int>(o.wait * 1000);
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(socket, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    zmq_setsockopt(socket, ZMQ_SNDTIMEO, &timeoutMs, sizeof timeoutMs);
    if (zmq_connect(socket, o.control->c_str()) != 0)
        fail("cannot use control address '" + *o.control + "': " + zmq_strerror(errno));
    Frame type = Frame::ofInt(code);
    bool sent = zmq_send(socket, type.bytes.data(), type.bytes.size(), parts.empty() ? 0 : ZMQ_SNDMORE) >= 0;
    for (size_t i = 0; sent && i < parts.size(); ++i)
        sent = zmq_send(socket, parts[i].bytes.data(), parts[i].bytes.size(),
                        i + 1 < parts.size() ? ZMQ_SNDMORE : 0) >= 0;
    std::vector<Frame> reply = sent ? receiveMessage(socket) : std::vector<Frame>{};
    zmq_close(socket);
    if (reply.empty()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", o.wait);
        fail("the composition at " + *o.control + " did not answer within " + seconds +
             " s; is it running? (start one with 'composition-ctl launch')");
    }
    reply.erase(reply.begin());
    return reply;
}

void printText(const std::vector<Frame> &reply, const char *what)
{
    std::optional<std::string> text = reply.empty() ? std::nullopt : reply[0].text();
    if (!text)
        fail(std::string("no such ") + what + " (check the identifier)");
    std::puts(text->c_str());
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) { char buffer[8]; std::snprintf(buffer, sizeof buffer, "\\u%04x", c); out += buffer; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Prints one telemetry message, as a line of text or as a JSON object.
// Gives false when it does not pass the filters.
bool printTelemetry(const std::vector<Frame> &frames, const Options &o)
{
    if (frames.empty())
        return false;
    int type = intOf(frames[0]);
    const char *name = type >= 0 && type <= 7 ? telemetryNames[type] : "unknown";
    if (o.type && *o.type != name && *o.type != std::to_string(type))
        return false;
    auto text = [&](size_t i) { return i < frames.size() ? frames[i].text().value_or("") : std::string(); };
    auto flag = [&](size_t i) { return i < frames.size() && !frames[i].bytes.empty() && frames[i].bytes[0]; };
    std::string identifier = type >= 1 && type <= 5 ? text(1) : "";
    if (o.id && identifier != *o.id)
        return false;
    std::vector<std::pair<std::string, std::string>> fields;  // name, JSON value
    switch (type) {
    case 0:
        fields = {{"userMicroseconds", std::to_string(frames.size() > 1 ? uint64Of(frames[1]) : 0)},
                  {"systemMicroseconds", std::to_string(frames.size() > 2 ? uint64Of(frames[2]) : 0)}};
        break;
    case 1: case 2: case 5:
        fields = {{"id", jsonString(text(1))}};
        break;
    case 3:
        fields = {{"id", jsonString(text(1))}, {"event", flag(2) ? "true" : "false"},
                  {"data", flag(3) ? "true" : "false"}, {"summary", jsonString(text(4))}};
        break;
    case 4:
        fields = {{"id", jsonString(text(1))}, {"data", flag(2) ? "true" : "false"},
                  {"summary", jsonString(text(3))}};
        break;
    case 6:
        fields = {{"message", jsonString(text(1))}};
        break;
    }
    std::string line;
    if (o.json) {
        line = "{\"type\":" + jsonString(name);
        for (auto &[key, value] : fields)
            line += ",\"" + key + "\":" + value;
        line += "}";
    } else {
        line = name;
        for (auto &[key, value] : fields)
            line += "  " + key + "=" + value;
    }
    std::puts(line.c_str());
    std::fflush(stdout);
    return true;
}

volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

std::string defaultProgram(const char *self)
{
    // composition-app beside this tool in the build tree (bin/), else on PATH.
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        fs::path candidate = fs::path(path).parent_path() / "composition-app";
        if (fs::exists(candidate))
            return candidate.string();
    }
    (void)self;
    return "composition-app";
}

int launch(void *context, Options &o, const char *self)
{
    std::string program = o.program.value_or(defaultProgram(self));
    fs::path state = stateFile();
    fs::create_directories(state.parent_path());
    fs::permissions(state.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    std::string base = (state.parent_path() / ("links-" + std::to_string(getpid()))).string();
    std::string control = "ipc://" + base + "-control";
    std::string telemetry = "ipc://" + base + "-telemetry";

    std::vector<std::string> args = {program, "--zel-control=" + control, "--zel-telemetry=" + telemetry,
                                     "--zel-runner=" + std::to_string(getpid())};
    args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Subscribe before the program starts so no message is missed.
    void *subscriber = zmq_socket(context, ZMQ_SUB);
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    zmq_connect(subscriber, telemetry.c_str());

    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawned != 0)
        fail("cannot start '" + program + "': " + std::strerror(spawned) + " (use --program PATH)");
    {
        std::ofstream out(state);
        out << control << "\n" << telemetry << "\n" << child << "\n";
    }
    std::fprintf(stderr, "composition-ctl: started %s (pid %d); control %s, telemetry %s\n", program.c_str(),
                 child, control.c_str(), telemetry.c_str());

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    o.control = control;
    o.telemetry = telemetry;
    bool stopSent = false;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 100) > 0) {
            std::vector<Frame> frames = receiveMessage(subscriber);
            bool stopRequested = !frames.empty() && intOf(frames[0]) == 7;
            if (stopRequested && !stopSent) {
                std::fprintf(stderr, "composition-ctl: the composition asked to stop; stopping it\n");
                request(context, o, 0, {Frame::ofInt(5)});
                stopSent = true;
            }
        }
        if (interrupted && !stopSent) {
            std::fprintf(stderr, "composition-ctl: stopping the composition\n");
            request(context, o, 0, {Frame::ofInt(5)});
            stopSent = true;
        }
    }
    zmq_close(subscriber);
    std::error_code ignored;
    fs::remove(state, ignored);
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse(argc, argv);
    void *context = zmq_ctx_new();
    const std::string &c = o.command;
    auto needs = [&](size_t n, const char *form) {
        if (o.positional.size() != n)
            fail(std::string("usage: composition-ctl ") + form);
    };
    int result = 0;
    if (c == "launch") {
        result = launch(context, o, argv[0]);
    } else {
        resolveAddresses(o);
        if (c == "stop") {
            needs(0, "stop [--timeout S]");
            int timeout = o.timeout ? static_cast<int>(*o.timeout) : -1;
            request(context, o, 0, {Frame::ofInt(timeout)});
        } else if (c == "pause" || c == "unpause") {
            needs(0, c == "pause" ? "pause" : "unpause");
            request(context, o, c == "pause" ? 1 : 2, {});
        } else if (c == "get-input" || c == "get-output") {
            needs(1, "get-input|get-output ID [--interprocess]");
            printText(request(context, o, c == "get-input" ? 4 : 5,
                              {Frame::ofBool(o.interprocess), Frame::ofText(o.positional[0])}),
                      c == "get-input" ? "input port" : "output port");
        } else if (c == "summary") {
            needs(1, "summary ID [--output]");
            printText(request(context, o, o.output ? 7 : 6, {Frame::ofText(o.positional[0])}),
                      o.output ? "output port" : "input port");
        } else if (c == "set") {
            needs(2, "set ID JSON");
            request(context, o, 3, {Frame::ofText(o.positional[0]), Frame::ofText(o.positional[1])});
        } else if (c == "fire") {
            needs(1, "fire ID");
            request(context, o, 8, {Frame::ofText(o.positional[0])});
        } else if (c == "save-image") {
            if (o.positional.empty() || o.positional.size() > 2)
                fail("usage: composition-ctl save-image [ID] FILE.png");
            const bool named = o.positional.size() == 2;
            const std::string port = named ? o.positional[0] : canvasPort;
            const std::string file = o.positional.back();
            // A named port is looked for among the outputs, then the inputs.
            std::optional<std::string> json;
            for (int code : named ? std::vector<int>{5, 4} : std::vector<int>{4}) {
                std::vector<Frame> reply = request(context, o, code, {Frame::ofBool(true), Frame::ofText(port)});
                json = reply.empty() ? std::nullopt : reply[0].text();
                if (json && !json->empty())
                    break;
            }
            if (!json || json->empty())
                fail("no such image port '" + port + "' (check the identifier)");
            std::string problem = ctl::saveInterprocessImage(*json, file);
            if (!problem.empty())
                fail(problem);
            std::printf("saved %s\n", file.c_str());
        } else if (c == "graph") {
            needs(1, "graph FILE.svg|FILE.png|FILE.dot [--live SECONDS]");
            const std::string file = o.positional[0];
            if (ctl::graphFormatOf(file).empty())
                fail("'" + file + "' does not end in .svg, .png or .dot (the extension chooses the format)");
            if (o.live && !(*o.live > 0))
                fail("--live needs a number of seconds greater than 0");
            std::vector<Frame> reply = request(context, o, graphRequest, {});
            std::optional<std::string> text = reply.empty() ? std::nullopt : reply[0].text();
            if (!text || text->empty())
                fail("the composition at " + *o.control + " cannot describe its graph (request " +
                     std::to_string(graphRequest) + " is not supported, or no composition is set up)");
            std::string problem;
            if (o.live) {
                ctl::LiveFigures figures;
                problem = ctl::watchTelemetry(context, *o.telemetry, *o.live, o.wait, &figures);
                if (problem.empty())
                    text = ctl::drawLiveFigures(*text, figures, &problem);
                if (!problem.empty())
                    fail(problem);
            }
            problem = ctl::writeGraphFile(*text, file);
            if (!problem.empty())
                fail(problem);
            std::printf("saved %s\n", file.c_str());
        } else if (c == "published") {
            needs(0, "published");
            const std::pair<const char *, int> lists[] = {{"input names", 9},   {"input types", 11},
                                                          {"input details", 12}, {"output names", 10},
                                                          {"output types", 13},  {"output details", 14}};
            for (auto [label, code] : lists) {
                std::vector<Frame> reply = request(context, o, code, {});
                std::printf("%s (%zu):\n", label, reply.size());
                for (auto &f : reply)
                    std::printf("  %s\n", f.text().value_or("").c_str());
            }
        } else if (c == "telemetry") {
            needs(0, "telemetry [--json] [--type T] [--id ID] [--count N]");
            void *subscriber = zmq_socket(context, ZMQ_SUB);
            zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
            if (zmq_connect(subscriber, o.telemetry->c_str()) != 0)
                fail("cannot use telemetry address '" + *o.telemetry + "': " + zmq_strerror(errno));
            signal(SIGINT, onInterrupt);
            signal(SIGTERM, onInterrupt);
            long printed = 0;
            while (!interrupted && (o.count < 0 || printed < o.count)) {
                zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
                if (zmq_poll(&item, 1, 200) > 0 && printTelemetry(receiveMessage(subscriber), o))
                    ++printed;
            }
            zmq_close(subscriber);
        } else {
            fail("unknown command '" + c + "' (see composition-ctl --help)");
        }
    }
    zmq_ctx_destroy(context);
    return result;
}
