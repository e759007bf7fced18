// Parsing and describing the ZEL_HAND_TRACKING value.
#include "leap/SourceSelection.h"

#include <cctype>
#include <charconv>

namespace zel::leap {
namespace {

bool parseServiceUrl(std::string_view text, SourceChoice *out)
{
    constexpr std::string_view scheme = "ws://";
    if (text.substr(0, scheme.size()) != scheme) return false;
    std::string_view rest = text.substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // With no slash the whole rest is the authority and the path becomes "/"; otherwise the path
    // keeps its leading slash and everything after it.
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    int port = 80;
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view digits = authority.substr(colon + 1);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || end != digits.data() + digits.size() || port <= 0 || port > 65535) return false;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return false;
    for (char c : authority)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    out->kind = SourceChoice::Kind::TrackingService;
    out->url = std::string(text);
    out->host = std::string(authority);
    out->port = port;
    out->path = std::move(path);
    return true;
}

// Suffixes are peeled off repeatedly, so "replay:a,b.json,fast,loop" gives file "a,b.json" with
// both flags, and a repeated ",loop" is accepted; a file whose own name ends in ",loop" or ",fast"
// cannot be named.
bool parseReplay(std::string_view text, SourceChoice *out)
{
    constexpr std::string_view prefix = "replay:";
    if (text.substr(0, prefix.size()) != prefix) return false;
    std::string_view file = text.substr(prefix.size());
    bool loop = false, fast = false;
    // The options are read from the end, so a file name may itself hold commas.
    for (;;) {
        if (file.size() >= 5 && file.substr(file.size() - 5) == ",loop")
            loop = true;
        else if (file.size() >= 5 && file.substr(file.size() - 5) == ",fast")
            fast = true;
        else
            break;
        file.remove_suffix(5);
    }
    // "replay:" and "replay:,loop" leave no file name and are refused.
    if (file.empty()) return false;
    out->kind = SourceChoice::Kind::Replay;
    out->file = std::string(file);
    out->loop = loop;
    out->fast = fast;
    return true;
}

}  // namespace

// Exact words are matched first; otherwise the URL form is tried before the replay form, and an
// unknown text leaves `out` untouched because the result is built in a local.
bool parseSourceText(std::string_view text, SourceChoice *out)
{
    SourceChoice choice;
    if (text.empty())
        choice.kind = SourceChoice::Kind::Default;
    else if (text == "pointer")
        choice.kind = SourceChoice::Kind::Pointer;
    else if (text == "none")
        choice.kind = SourceChoice::Kind::None;
    else if (!parseServiceUrl(text, &choice) && !parseReplay(text, &choice))
        return false;
    *out = std::move(choice);
    return true;
}

SourceChoice defaultSource(bool serviceAnswers, bool hasDisplay)
{
    SourceChoice choice;
    if (serviceAnswers)
        parseServiceUrl(defaultServiceUrl, &choice);
    else
        choice.kind = hasDisplay ? SourceChoice::Kind::Pointer : SourceChoice::Kind::None;
    return choice;
}

std::string describeSource(const SourceChoice &choice)
{
    switch (choice.kind) {
    case SourceChoice::Kind::TrackingService: return "the tracking service at " + choice.url;
    case SourceChoice::Kind::Replay: {
        std::string text = "the replay of " + choice.file;
        // Both flags give " (looping, fast)"; one alone gives " (looping)" or " (fast)".
        if (choice.loop || choice.fast)
            text += std::string(" (") + (choice.loop ? "looping" : "") + (choice.loop && choice.fast ? ", " : "") +
                    (choice.fast ? "fast" : "") + ")";
        return text;
    }
    case SourceChoice::Kind::Pointer:
        return "the pointer (left button: hand visible, right button: pinch, wheel: turn)";
    case SourceChoice::Kind::None: return "no source (no frames)";
    // Default falls out of the switch to the generic text below.
    case SourceChoice::Kind::Default: break;
    }
    return "the default source";
}

std::string sourceLogLine(const SourceChoice &choice, bool byDefault)
{
    return "Hand tracking: using " + describeSource(choice) + (byDefault ? " by default" : "") + "; set " +
           sourceVariable + " to ws://HOST:PORT/PATH, replay:FILE[,loop][,fast], pointer or none to choose another.";
}

}  // namespace zel::leap
