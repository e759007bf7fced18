// State texts: escaping, the statements written for the painting graph, the
// round trip, reading with Graphviz, renamed nodes and ports, and texts that
// must be refused (garbage, addresses that are not the node's own).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Fixture.h"
#include "StateFixture.h"
#include "composition/PaintingDescription.h"
#include "engine/CarriedOver.h"
#include "engine/Serialisation.h"
#include "engine/StateText.h"
#include "heap/ZelHeap.h"
#include "runtime/StateTransfer.h"
#include "type/ZelText.h"

namespace {

using namespace fixture;

// Copies a C string that the engine allocated with malloc into a std::string and frees it, so the
// caller must not free it again. A null pointer becomes "<null>", so a missing text shows up in a
// failure message instead of passing as an empty string.
std::string take(char *text)
{
    std::string out = text ? text : "<null>";
    std::free(text);
    return out;
}

// Gives the current state text of the composition that is set up, or "<null>" when zelSerialize
// gives nothing.
std::string serialized() { return take(zelSerialize()); }

// The line of `text` that starts with the statement of `node`.
std::string statementOf(const std::string &text, const std::string &node)
{
    // The search includes the leading newline and the " [" after the name, so "Scale" cannot match
    // "Scale3". A statement on the text's first line is never found, but that line is the "digraph
    // G" header.
    const size_t at = text.find("\n" + node + " [");
    if (at == std::string::npos) return "";
    // Takes the text up to the next newline, or to the end when there is none, because npos minus
    // the offset still exceeds the rest. Example: in "x\nA [b];\n" the match is at 1 and the next
    // newline is at 8, so the length is 8-1-1=6, giving "A [b];".
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Takes a snapshot of every data input's value as its type prints it, keyed by port identifier, so
// that the values before and after a read can be compared as a whole. Event-only ports (no type)
// and ports that findPortByName cannot resolve are skipped.
std::map<std::string, std::string> allInputTexts(const Description &description)
{
    std::map<std::string, std::string> values;
    for (const NodeSpec &node : description.nodes)
        for (const PortSpec &port : node.nodeClass->inputs) {
            if (!port.type) continue;
            PortHandle handle;
            if (!findPortByName(node.name, port.name, true, &handle)) continue;
            values[handle.identifier] = take(handle.type->getString(handle.value));
        }
    return values;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // Each search resumes after the text just inserted, so a replacement that contains `from` is
    // not replaced again. Example: replacing "a" with "aa" in "a" gives "aa", and the next search
    // starts at 2 and finds nothing.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Only backslashes and double quotes gain an escaping backslash. Newlines and multibyte UTF-8 pass
// through unchanged, and the empty string stays empty.
TEST(GraphvizEscaping, BackslashesAndQuotesOnly)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\"8bpc\"", "\\\"8bpc\\\""},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"line\nbreak \xc3\xa9t\xc3\xa9", "line\nbreak \xc3\xa9t\xc3\xa9"},
    };
    // The input is streamed so that a failing case names itself.
    for (const auto &c : cases) EXPECT_EQ(take(zelTranscodeToGraphvizIdentifier(c.in)), c.out) << c.in;
}

// With no composition set up, the engine gives a null pointer, not an empty text.
TEST(StateText, NothingSetUpGivesNoText) { EXPECT_EQ(zelSerialize(), nullptr); }

class PaintingState : public ::testing::Test {
protected:
    Recorder recorder;
    // Members are built in declaration order, so `recorder` exists before `run` takes its address
    // and outlives it on teardown.
    Running run{zel::composition::paintingDescription(), &recorder, false};
};

TEST_F(PaintingState, StatementsFollowTheGraph)
{
    const std::string text = serialized();
    // rfind with position 0 matches only at the start, so this checks the header.
    ASSERT_EQ(text.rfind("digraph G\n{\n", 0), 0u);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 4), ";\n}\n");
    // Inputs appear as left-aligned record fields (\l) and outputs as right-aligned ones (\r).
    // Constant inputs become attributes named with a leading underscore, and a text constant keeps
    // its own quotes, escaped for Graphviz.
    EXPECT_EQ(statementOf(text, "FetchImage3"),
              "FetchImage3 [type=\"zel.image.fetch\" version=\"2.0.0\" label=\"Fetch "
              "Image|<instanceData>instanceData\\l|<refresh>refresh\\l|<url>url\\l|<image>image\\r\" "
              "_url=\"\\\"brush2.png\\\"\"];");
    // An event output's throttling is written as an attribute formed from the port name plus
    // "_eventThrottling", and instance data is written as "0" here.
    EXPECT_EQ(statementOf(text, "FireOnStart"),
              "FireOnStart [type=\"zel.event.fireOnStart\" version=\"1.0.0\" label=\"Fire on "
              "Start|<instanceData>instanceData\\l|<refresh>refresh\\l|<started>started\\r\" fillcolor=\"yellow\" "
              "_started_eventThrottling=\"enqueue\" _instanceData=\"0\"];");
    // A node with no constant inputs gets no underscore attributes.
    EXPECT_EQ(statementOf(text, "MakeList4"),
              "MakeList4 [type=\"zel.list.make.0.ZelWindowProperty\" version=\"2.0.0\" label=\"Make "
              "List|<instanceData>instanceData\\l|<refresh>refresh\\l|<list>list\\r\" fillcolor=\"green\"];");
    EXPECT_NE(statementOf(text, "RenderLayersToImage").find(" _colorDepth=\"\\\"8bpc\\\"\""), std::string::npos);
    // The expected number is formatted by ZelReal_getString itself, so the check does not depend
    // on how reals are printed.
    const std::string maximum = take(ZelReal_getString(80));
    EXPECT_NE(statementOf(text, "LimitToRange5").find(" _maximum=\"" + maximum + "\""), std::string::npos);
    // One statement per node, in node order.
    size_t at = 0;
    // Each search starts just past the previous match, so finding every node proves that the
    // statements come in the description's node order.
    for (const NodeSpec &node : zel::composition::paintingDescription().nodes) {
        const size_t next = text.find("\n" + std::string(node.name) + " [", at);
        ASSERT_NE(next, std::string::npos) << node.name;
        at = next + 1;
    }
}

TEST_F(PaintingState, RoundTripKeepsEveryInputAndReportsEachOne)
{
    const Description &painting = zel::composition::paintingDescription();
    const std::map<std::string, std::string> before = allInputTexts(painting);
    const std::string text = serialized();
    // Clearing the recorder means that only messages caused by the read are counted below.
    recorder.clear();
    zelUnserialize(text.c_str());
    EXPECT_EQ(allInputTexts(painting), before);

    // These counts show where the message totals come from: 75 input messages are the 71 data
    // inputs plus the 4 inputs counted on the list-builder nodes.
    size_t dataInputs = 0, listItems = 0;
    for (const NodeSpec &node : painting.nodes)
        for (const PortSpec &port : node.nodeClass->inputs) dataInputs += port.type != nullptr;
    for (const char *builder : painting.listBuilders)
        for (const NodeSpec &node : painting.nodes)
            if (std::string(node.name) == builder) listItems += node.nodeClass->inputs.size();
    EXPECT_EQ(dataInputs, 71u);
    EXPECT_EQ(listItems, 4u);

    size_t inputs = 0, started = 0, finished = 0, outputs = 0;
    for (const Message &m : recorder.messages()) {
        inputs += m.kind == Message::Input;
        started += m.kind == Message::Started;
        finished += m.kind == Message::Finished;
        outputs += m.kind == Message::Output;
    }
    EXPECT_EQ(inputs, 75u);
    EXPECT_EQ(started, 4u);
    EXPECT_EQ(finished, 4u);
    EXPECT_EQ(outputs, 4u);
    // The list builders' receivers still hold lists built from the items.
    EXPECT_EQ(serialized(), text);
}

TEST_F(PaintingState, BackslashInTextIsDoubledAndReadBackAsOne)
{
    PortHandle url;
    ASSERT_TRUE(findPortByName("FetchImage3", "url", true, &url));
    // The port takes the text literal "a\\b.png". In the state text that becomes four backslashes,
    // because Graphviz escaping doubles each of the literal's two.
    writeInputPort(url.identifier.c_str(), "\"a\\\\b.png\"");  // the text a\b.png
    const std::string text = serialized();
    EXPECT_NE(statementOf(text, "FetchImage3").find(" _url=\"\\\"a\\\\\\\\b.png\\\"\""), std::string::npos)
        << statementOf(text, "FetchImage3");
    // The port is overwritten before the read, so the final check proves that the read restored
    // the value.
    writeInputPort(url.identifier.c_str(), "\"other.png\"");
    zelUnserialize(text.c_str());
    EXPECT_STREQ(*static_cast<ZelText *>(url.value), "a\\b.png");
}

TEST_F(PaintingState, DotParsesTheText)
{
    // `command -v` exits with a nonzero status when dot is not on the path, so the test is skipped
    // rather than failed.
    if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz's dot is not installed";
    const std::string path = ::testing::TempDir() + "painting-state.gv";
    std::ofstream(path) << serialized();
    // -Tcanon makes dot parse the graph and print it again. The output is thrown away and only the
    // exit status is checked.
    const std::string command = "dot -Tcanon " + path + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::remove(path.c_str());
}

TEST_F(PaintingState, RefusedTextsChangeNothing)
{
    const Description &painting = zel::composition::paintingDescription();
    const std::map<std::string, std::string> before = allInputTexts(painting);
    const char *texts[] = {
        "",
        "garbage",
        "digraph G\n{\n",
        "digraph G { Scale3 [label=\"x|<end>end\" _end=\"5\" ",
        "\x01\x02\xff\xfe",
        "graph { a -- b -- c; }",
        // Not a record: the node has no port fields, so nothing is read.
        "digraph G { Scale3 [shape=\"box\" label=\"<end>end\" _end=\"5\"]; }",
        // The field exists but no value is given.
        "digraph G { Scale3 [label=\"Scale|<end>end\\l\"]; }",
        // Unbalanced record label.
        "digraph G { Scale3 [label=\"{<end>end|{\" _end=\"5\"]; }",
    };
    // Each refused text is checked against the same snapshot, so a partial application by any of
    // them would show.
    for (const char *text : texts) {
        zelUnserialize(text);
        EXPECT_EQ(allInputTexts(painting), before) << text;
    }
    // A null text is also passed; the test only requires that the call returns.
    zelUnserialize(nullptr);
    // A well-formed text still applies after all of those.
    zelUnserialize("digraph G { Scale3 [label=\"Scale|<end>end\\l\" _end=\"5\"]; }");
    EXPECT_EQ(readReal("Scale3", "end", true), 5);
}

// Graphviz's scanner outlives a read: none of these earlier texts (one that
// stops inside a string or a comment, or carries more after its graph) may
// change how the text after it is read.
TEST_F(PaintingState, ATextNeverChangesHowTheNextOneIsRead)
{
    const struct {
        const char *name;
        const char *text;
    } earlier[] = {
        {"a second graph after the first",
         "digraph G { a; } digraph G { Scale3 [label=\"Scale|<end>end\\l\" _end=\"99\"]; }"},
        {"a stray brace after the graph", "digraph G { a; } }"},
        {"a comment left open", "/*"},
        {"an HTML-like label left open", "<"},
        {"a lone quote", "\""},
    };
    // Each round expects a new number (11 to 15), so a value left over from an earlier round, or
    // the 99 inside the first text, cannot pass.
    int value = 10;
    for (const auto &text : earlier) {
        zelUnserialize(text.text);
        ++value;
        const std::string next =
            "digraph G { Scale3 [label=\"Scale|<end>end\\l\" _end=\"" + std::to_string(value) + "\"]; }";
        zelUnserialize(next.c_str());
        EXPECT_EQ(readReal("Scale3", "end", true), value) << "after " << text.name;
    }
}

TEST_F(PaintingState, TextsLongerThanTheLimitAreRefusedWhicheverWayTheyArrive)
{
    const std::string statement = "digraph G { Scale3 [label=\"Scale|<end>end\\l\" _end=\"5\"]; }";
    std::string oversized = statement;
    // Padding with spaces to one byte over maxStateTextSize keeps the graph itself valid, so only
    // the size can be the reason it is refused.
    oversized.resize(zel::engine::maxStateTextSize + 1, ' ');
    const struct {
        const char *way;
        void (*apply)(const char *);
    } ways[] = {{"zelUnserialize", zelUnserialize}, {"unserialize", zel::engine::unserialize}};
    for (const auto &way : ways) {
        testing::internal::CaptureStderr();
        way.apply(oversized.c_str());
        const std::string log = testing::internal::GetCapturedStderr();
        // The logged message states the limit literally as 16777216 bytes.
        EXPECT_NE(log.find("The state text is longer than 16777216 bytes; nothing applied."), std::string::npos)
            << way.way << ": " << log;
        // The statement inside the oversized text sets `_end` to 5, so any value other than 5
        // shows that nothing was applied.
        EXPECT_NE(readReal("Scale3", "end", true), 5) << way.way;
        // No Graphviz context may remain open after a refusal.
        EXPECT_EQ(graphvizContext, nullptr) << way.way;
    }
    // The same statement within the limit applies.
    zelUnserialize(statement.c_str());
    EXPECT_EQ(readReal("Scale3", "end", true), 5);
}

TEST(StateText, ATextOfExactlyTheLimitIsReadAndOneByteMoreIsNot)
{
    std::string text = "digraph G { a; }";
    // The padding is newlines, so the text of exactly maxStateTextSize bytes still parses as one
    // graph, and one more newline is enough to be refused.
    text.resize(zel::engine::maxStateTextSize, '\n');
    Agraph_s *graph = openGraphvizGraph(text.c_str());
    EXPECT_NE(graph, nullptr);
    closeGraphvizGraph(graph);
    text += '\n';
    EXPECT_EQ(openGraphvizGraph(text.c_str()), nullptr);
    EXPECT_EQ(graphvizContext, nullptr);
}

TEST(StateText, OnlyOneTextOpenAtATime)
{
    // While a graph is open, graphvizContext is set and a second open returns null. Closing the
    // graph clears the context.
    Agraph_s *first = openGraphvizGraph("digraph G { a; }");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(graphvizContext, nullptr);
    EXPECT_EQ(openGraphvizGraph("digraph G { b; }"), nullptr);
    closeGraphvizGraph(first);
    EXPECT_EQ(graphvizContext, nullptr);
}

TEST(StateText, ValuesAreFoundByRecordFieldAndUnescaped)
{
    // A value is returned only when the node's record label has a field for the port and the node
    // also has the matching underscore attribute. The two backslashes in the attribute are read
    // back as one.
    Agraph_s *graph = openGraphvizGraph(
        "digraph G { N [label=\"N|<instanceData>instanceData\\l|<p>p\\l|<q>q\\l\" _p=\"\\\"a\\\\b\\\"\" "
        "_r=\"1\"]; M [label=\"M\" _p=\"1\"]; }");
    ASSERT_NE(graph, nullptr);
    const struct {
        const char *node, *port;
        const char *value;  // nullptr: none
    } cases[] = {
        {"N", "p", "\"a\\b\""},  // two backslashes in the attribute give one
        {"N", "q", nullptr},      // a field without a value
        {"N", "r", nullptr},      // a value without a field
        {"M", "p", nullptr},      // a node without port fields
        {"X", "p", nullptr},      // no such node
    };
    for (const auto &c : cases) {
        char *value = getConstantValueFromGraphviz(graph, c.node, c.port);
        if (c.value)
            EXPECT_STREQ(value, c.value) << c.node << "." << c.port;
        else
            EXPECT_EQ(value, nullptr) << c.node << "." << c.port;
        // Each returned value is owned by the caller, and freeing a null pointer does nothing.
        std::free(value);
    }
    {
        // Through a renaming difference the new names read the old ones.
        DiffScope diff(R"([{"to":"Renamed","map":"N","ports":[{"to":"p2","map":"p"}]}])");
        EXPECT_EQ(take(getConstantValueFromGraphviz(graph, "Renamed", "p2")), "\"a\\b\"");
        EXPECT_EQ(getConstantValueFromGraphviz(graph, "Renamed", "p"), nullptr);  // no mapping: looked up as is
    }
    closeGraphvizGraph(graph);
}

TEST(CompositionDifference, CarriedOverNodes)
{
    const struct {
        const char *diff;
        const char *node;
        bool inBoth;
    } cases[] = {
        {nullptr, "HoldValue2", false},
        {"not json", "HoldValue2", false},
        {"[]", "HoldValue2", true},
        {R"([{"add":"HoldValue2"}])", "HoldValue2", false},
        {R"([{"add":"HoldValue2"}])", "Scale3", true},
        {R"([{"remove":"Scale3"},{"add":"X"}])", "Scale3", false},
        {R"([{"add":"HoldValue"}])", "HoldValue2", true},
        // JSON, but not an array of changes: no difference (not "every node").
        {"{}", "HoldValue2", false},
        {R"({"add":"X"})", "HoldValue2", false},
        {"\"[]\"", "HoldValue2", false},
        {"7", "HoldValue2", false},
    };
    // A fresh DiffScope per case sets compositionDiff and clears it again, so no case sees
    // another's difference.
    for (const auto &c : cases) {
        DiffScope diff(c.diff);
        // A missing or unparsable difference gives false. An empty array gives true. A node listed
        // as added, or removed, is not in both compositions, and "HoldValue" being added does not
        // affect "HoldValue2".
        EXPECT_EQ(isNodeInBothCompositions(c.node), c.inBoth) << (c.diff ? c.diff : "none") << " " << c.node;
    }
}

TEST(CompositionDifference, MapsRenamedNodesAndPorts)
{
    const char *diff = R"([{"add":"A"},{"to":"New","map":"Old","ports":[{"to":"x","map":"oldX"},{"to":"y"}]},)"
                       R"({"to":"New","map":"Later","ports":[{"to":"z","map":"z"}]}])";
    const struct {
        const char *diff, *node, *port, *oldNode, *oldPort;  // nullptr: no mapping
    } cases[] = {
        {diff, "New", "x", "Old", "oldX"},
        {diff, "New", "y", nullptr, nullptr},  // a port entry without `map`
        {diff, "New", "z", nullptr, nullptr},  // only the first object for the node counts
        {diff, "New", "w", nullptr, nullptr},  // port not listed: no mapping at all
        {diff, "Other", "x", nullptr, nullptr},
        {"[]", "New", "x", nullptr, nullptr},
        {"{", "New", "x", nullptr, nullptr},
        {nullptr, "New", "x", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        DiffScope scope(c.diff);
        // The outputs start as separate "stale" strings, which are freed right after the call. The
        // expectations then require the call to have replaced both pointers, either with its own
        // strings or with null.
        char *oldNode = strdup("stale"), *oldPort = strdup("stale");
        char *node = oldNode, *port = oldPort;
        mapFromReplacementNodeAndPort(c.node, c.port, &node, &port);
        std::free(oldNode);
        std::free(oldPort);
        EXPECT_EQ(node ? std::string(node) : "none", c.oldNode ? c.oldNode : "none") << c.node << "." << c.port;
        EXPECT_EQ(port ? std::string(port) : "none", c.oldPort ? c.oldPort : "none") << c.node << "." << c.port;
        // Mapped names are returned as new allocations that the caller frees.
        std::free(node);
        std::free(port);
    }
}

TEST(CompositionDifference, ADifferenceLongerThanTheLimitIsRefusedAndLoggedOnce)
{
    const std::string renaming = R"([{"to":"New","map":"Old","ports":[{"to":"x","map":"oldX"}]},{"add":"A"}])";
    // One pass asks for the mapping of New.x and whether New and A are in both compositions.
    auto lookUp = [](std::string &node, std::string &port, bool &newInBoth, bool &addedInBoth) {
        char *oldNode = nullptr, *oldPort = nullptr;
        mapFromReplacementNodeAndPort("New", "x", &oldNode, &oldPort);
        node = oldNode ? oldNode : "none";
        port = oldPort ? oldPort : "none";
        std::free(oldNode);
        std::free(oldPort);
        newInBoth = isNodeInBothCompositions("New");
        addedInBoth = isNodeInBothCompositions("A");
    };
    const struct {
        size_t size;
        bool read;
    } cases[] = {{zel::engine::maxCompositionDiffSize, true}, {zel::engine::maxCompositionDiffSize + 1, false}};
    for (const auto &c : cases) {
        std::string text = renaming;
        // Trailing spaces keep the JSON the same while reaching the exact size, so only the size
        // decides whether the difference is read.
        text.resize(c.size, ' ');  // trailing white space: still the same JSON
        DiffScope diff(text.c_str());
        testing::internal::CaptureStderr();
        std::string node, port;
        bool newInBoth = false, addedInBoth = true;
        // Two passes make the difference be consulted several times, so the check below shows that
        // the refusal is logged once, not once per lookup.
        for (int i = 0; i < 2; ++i)
            lookUp(node, port, newInBoth, addedInBoth);
        const std::string log = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.size);
        const std::string refusal = "The composition difference is longer than 16777216 bytes; "
                                    "no node state is carried over.";
        EXPECT_EQ(node, c.read ? "Old" : "none");
        EXPECT_EQ(port, c.read ? "oldX" : "none");
        EXPECT_EQ(newInBoth, c.read) << "a refused difference carries no node over";
        // A is listed as added, so it is never in both compositions, whether or not the difference
        // is read.
        EXPECT_FALSE(addedInBoth);
        const size_t first = log.find(refusal);
        EXPECT_EQ(first != std::string::npos, !c.read) << log;
        if (first != std::string::npos) {
            // Searching again from just past the first match finds any second copy of the message.
            EXPECT_EQ(log.find(refusal, first + 1), std::string::npos) << "logged once for the text: " << log;
        }
    }
}

// Instance-data addresses in a text are taken only for live instance data of
// the node's own class.
TEST(StateText, InstanceDataOnlyFromTheSameClass)
{
    Recorder recorder;
    Running run(originalGraph(), &recorder);
    // Triggers are stopped first, as when a state text is applied during a live replacement.
    nodeInstanceTriggerStop();  // a state text is applied to a composition whose triggers are stopped
    void **counter = instanceSlot("Counter");
    void **hold = instanceSlot("Hold");
    ASSERT_TRUE(counter && *counter && hold && *hold);
    void *const counterBefore = *counter;
    void *const holdBefore = *hold;
    const std::string text = serialized();
    char counterAddress[64], holdAddress[64];
    // Addresses appear as bare lowercase hex without "0x", matching how the serializer writes
    // `_instanceData`.
    std::snprintf(counterAddress, sizeof counterAddress, "_instanceData=\"%lx\"", (unsigned long)counterBefore);
    std::snprintf(holdAddress, sizeof holdAddress, "_instanceData=\"%lx\"", (unsigned long)holdBefore);
    ASSERT_NE(text.find(counterAddress), std::string::npos) << text;
    ASSERT_NE(text.find(holdAddress), std::string::npos) << text;

    // Both blocks were registered with `free` by their classes; swapped, each
    // is refused for the other class.
    std::string swapped = text;
    // The swap goes through a placeholder, because replacing the counter's address directly with
    // the hold's address would make the two indistinguishable before the second replacement.
    replaceAll(swapped, counterAddress, "@counter@");
    replaceAll(swapped, holdAddress, counterAddress);
    replaceAll(swapped, "@counter@", holdAddress);
    zelUnserialize(swapped.c_str());
    EXPECT_EQ(*counter, counterBefore);
    EXPECT_EQ(*hold, holdBefore);

    // Other heap values, freed memory, non-numbers and overlong numbers.
    ZelText liveText = ZelText_make("not instance data");
    ZelRetain(liveText);
    char liveTextAddress[32];
    std::snprintf(liveTextAddress, sizeof liveTextAddress, "%lx", (unsigned long)liveText);
    void *freed = std::malloc(8);
    char freedAddress[32];
    std::snprintf(freedAddress, sizeof freedAddress, "%lx", (unsigned long)freed);
    std::free(freed);
    // Each candidate replaces only Counter's address. The candidates are a live heap block of
    // another kind, freed memory, zero, a small number, a made-up hex number, non-hex text, a
    // sign, a "0x" prefix, an empty value, and more digits than a 64-bit address holds.
    for (const char *hostile : std::initializer_list<const char *>{liveTextAddress, freedAddress, "0", "1", "deadbeef", "zz", "-1", "0x10", "",
                                "fffffffffffffffffffffffffff"}) {
        std::string changed = text;
        replaceAll(changed, counterAddress, std::string("_instanceData=\"") + hostile + "\"");
        zelUnserialize(changed.c_str());
        EXPECT_EQ(*counter, counterBefore) << hostile;
        // The reference count staying at 1 shows that a refused address does not gain a retain.
        EXPECT_EQ(zel::heap::referenceCount(counterBefore), 1) << hostile;
    }
    // Releases the retain taken above, so the text block goes away.
    ZelRelease(liveText);
    EXPECT_EQ(*hold, holdBefore);
}

}  // namespace

namespace {

// Graphviz hands its diagnostics over in fragments; the log has one line per
// message, with the whole message on it.
TEST(StateText, GraphvizMessagesAreLoggedOneLineEach)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(openGraphvizGraph("digraph G { a -> ; }"), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    // Each match moves the search one past its start, so every "Graphviz: " prefix in the log is
    // counted once, together with the rest of its line.
    for (size_t at = 0; (at = log.find("Graphviz: ", at)) != std::string::npos; ++at)
        lines.push_back(log.substr(at, log.find('\n', at) - at));
    // Exactly one line means that Graphviz's fragments were joined into a single logged message.
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_NE(lines[0].find("Error: syntax error in line "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("near ';'"), std::string::npos) << lines[0];
}

}  // namespace
