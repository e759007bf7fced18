// libFuzzer target over the control link: each input is one request as the
// runner's socket delivers it (a type frame and the parts after it), read and
// answered by the control link's handler in this process through a real
// ZeroMQ request/reply pair. The request meets either the painting graph set
// up but not started (a runner that started the program paused) or a small
// graph of value nodes, running. Every request must get exactly one reply,
// of its own type (-1 for a type frame of the wrong size).
//
// Input layout: byte 0 picks the graph (bit 0: value nodes); byte 1 is the
// request code sent as a 4-byte type frame, or from 0xF0 up a raw type frame
// of (byte - 0xF0) bytes taken from the input; then up to 8 parts, each a
// length byte (255: a 2-byte little-endian length follows) and its bytes.
// Stop, pause and unpause change the process's lifecycle and are left to the
// link tests, which run real processes: inputs asking for them are refused.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> the program writes real requests for both
// graphs (every port's value read and set back, summaries, firings,
// published-port queries) into <dir> and exits.
#include <zmq.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StateFixture.h"
#include "composition/CompositionInterface.h"
#include "composition/PaintingDescription.h"
#include "engine/Identifiers.h"
#include "log/ZelLog.h"
#include "support/FuzzSeeds.h"
#include "runtime/ControlLink.h"
#include "runtime/ZelRuntime.h"

namespace {

using namespace fixture;

struct Request {
    bool valueNodes = false;
    bool rawType = false;
    int code = -1;
    std::string typeFrame;  // raw type frame when rawType
    std::vector<std::string> parts;
};

constexpr size_t maximumParts = 8;

bool decode(const uint8_t *data, size_t size, Request *request)
{
    if (size < 2) return false;
    request->valueNodes = data[0] & 1;
    size_t at = 2;
    if (data[1] < 0xF0) {
        request->code = data[1];
    } else {
        const size_t length = std::min<size_t>(data[1] - 0xF0, size - at);
        request->rawType = true;
        request->typeFrame.assign(reinterpret_cast<const char *>(data + at), length);
        at += length;
        if (length == sizeof(int)) std::memcpy(&request->code, request->typeFrame.data(), sizeof(int));
    }
    while (at < size && request->parts.size() < maximumParts) {
        size_t length = data[at++];
        if (length == 255) {
            if (size - at < 2) break;
            length = data[at] | size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        request->parts.emplace_back(reinterpret_cast<const char *>(data + at), length);
        at += length;
    }
    return true;
}

std::string encode(bool valueNodes, int code, const std::vector<std::string> &parts)
{
    std::string out;
    out += char(valueNodes ? 1 : 0);
    out += char(code);
    for (const std::string &part : parts) {
        if (part.size() < 255) {
            out += char(part.size());
        } else {
            out += char(255);
            out += char(part.size() & 0xFF);
            out += char(part.size() >> 8 & 0xFF);
        }
        out += part;
    }
    return out;
}

// A text part as the runner sends it: with its terminating zero byte.
std::string text(const std::string &value) { return value + std::string(1, '\0'); }

struct Link {
    void *context = zmq_ctx_new();
    void *reply = zmq_socket(context, ZMQ_REP);
    void *request = zmq_socket(context, ZMQ_REQ);
    Link()
    {
        const int timeout = 10000;
        zmq_setsockopt(request, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
        if (zmq_bind(reply, "inproc://control-fuzz") != 0 || zmq_connect(request, "inproc://control-fuzz") != 0)
            std::abort();
        ZMQControl = reply;
    }
};

Link *controlLink;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "control fuzz: %s\n", what);
        std::abort();
    }
}

// Sends the request, lets the handler serve it and checks its one reply.
void exchange(const Request &request)
{
    const size_t frames = 1 + request.parts.size();
    const int code = request.code;
    if (request.rawType)
        require(zmq_send(controlLink->request, request.typeFrame.data(), request.typeFrame.size(),
                         frames > 1 ? ZMQ_SNDMORE : 0) >= 0, "send failed");
    else
        require(zmq_send(controlLink->request, &code, sizeof code, frames > 1 ? ZMQ_SNDMORE : 0) >= 0, "send failed");
    for (size_t i = 0; i < request.parts.size(); ++i)
        require(zmq_send(controlLink->request, request.parts[i].data(), request.parts[i].size(),
                         i + 2 < frames ? ZMQ_SNDMORE : 0) >= 0, "send failed");

    zel::runtime::handleRequestParts();

    const bool wellFormed = !request.rawType || request.typeFrame.size() == sizeof(int);
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    require(zmq_msg_recv(&frame, controlLink->request, 0) >= 0, "no reply");
    int replyCode = 0;
    require(zmq_msg_size(&frame) == sizeof replyCode, "reply type frame of the wrong size");
    std::memcpy(&replyCode, zmq_msg_data(&frame), sizeof replyCode);
    require(replyCode == (wellFormed ? code : -1), "reply of another type");
    int more = zmq_msg_more(&frame);
    zmq_msg_close(&frame);
    while (more) {
        zmq_msg_init(&frame);
        require(zmq_msg_recv(&frame, controlLink->request, 0) >= 0, "reply part lost");
        more = zmq_msg_more(&frame);
        zmq_msg_close(&frame);
    }
}

const Description &graph(bool valueNodes)
{
    return valueNodes ? originalGraph() : zel::composition::paintingDescription();
}

void writeSeed(const std::string &directory, const std::string &bytes)
{
    static int number = 0;
    zel::test::writeSeedFile(directory, "seed-" + std::to_string(number++), bytes);
}

std::string take(char *value)
{
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

// Real requests for both graphs: a set, reads and a summary of every input,
// a read of every output, a firing of every trigger, the published-port
// queries, and a few of the wrong shape.
void writeSeeds(const std::string &directory)
{
    for (bool valueNodes : {false, true}) {
        const Description &description = graph(valueNodes);
        Running run(description, nullptr, valueNodes);
        for (const NodeSpec &node : description.nodes) {
            const std::string nodeId = zel::engine::nodeIdentifier(node.nodeClass->key, node.name);
            for (const PortSpec &port : node.nodeClass->inputs) {
                const std::string id = zel::engine::portIdentifier(nodeId, port.name, false);
                const std::string value = take(getPortValue(id.c_str(), true, true, 1));
                writeSeed(directory, encode(valueNodes, 3, {text(id), text(value)}));
                writeSeed(directory, encode(valueNodes, 4, {std::string(1, '\0'), text(id)}));
                writeSeed(directory, encode(valueNodes, 6, {text(id)}));
                if (port.type && std::strcmp(port.type, "ZelImage") == 0)
                    writeSeed(directory, encode(valueNodes, 4, {std::string(1, '\1'), text(id)}));
            }
            for (const PortSpec &port : node.nodeClass->outputs) {
                const std::string id = zel::engine::portIdentifier(nodeId, port.name, port.trigger);
                writeSeed(directory, encode(valueNodes, port.trigger ? 8 : 7, {text(id)}));
                writeSeed(directory, encode(valueNodes, 5, {std::string(1, '\0'), text(id)}));
            }
        }
        for (int code = 9; code <= 20; ++code)
            writeSeed(directory, encode(valueNodes, code, {std::string(1, '\0'), text("name"), text("1")}));
        writeSeed(directory, encode(valueNodes, 0xF2, {}));
        // Our own requests, beyond one byte: a raw 4-byte type frame each.
        for (int code : {1000, 1001, 1002}) {
            std::string wide = encode(valueNodes, 0xF0 + sizeof(int), {});
            wide.append(reinterpret_cast<const char *>(&code), sizeof code);
            writeSeed(directory, wide);
        }
        writeSeed(directory, encode(valueNodes, 21, {text("x")}));
        writeSeed(directory, encode(valueNodes, 3, {text("no such port")}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    controlLink = new Link;
    zel::test::writeSeedsIfAskedAndExit(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Request request;
    if (!decode(data, size, &request)) return -1;
    const bool lifecycle = (!request.rawType || request.typeFrame.size() == sizeof(int)) && request.code >= 0 &&
                           request.code <= 2;
    if (lifecycle) return -1;
    Recorder recorder;
    Running run(graph(request.valueNodes), &recorder, request.valueNodes);
    exchange(request);
    return 0;
}
