// StreamSpecFuzz.cpp
//
// The stream-spec texts of the configuration and the page: one spec ("<encoding>,<colour
// format>,<bits>") and a ";"-separated list of them. Properties: parsing fails only with the
// documented Poco::SyntaxException; a spec or list that parsed writes a configuration text
// that parses back to the same spec or list.

#include <cstdint>
#include <list>
#include <string>

#include "FuzzSupport.h"
#include "Poco/Exception.h"
#include "WekVideoStreamSpec.h"

namespace {

void oneSpec(const std::string& text) {
    wek::WekVideoStreamSpec spec;
    bool parsed = false;
    try {
        parsed = spec.fromString(text);
    } catch (const Poco::SyntaxException&) {
        return;
    }
    if (!parsed) return;
    spec.toString(true);
    wek::WekVideoStreamSpec again;
    fuzz::check(again.fromString(spec.toConfigString()), "a spec's configuration text parses");
    fuzz::check(again == spec, "a spec survives its configuration text");
}

void specList(const std::string& text) {
    std::list<wek::WekVideoStreamSpec> list;
    bool parsed = false;
    try {
        parsed = wek::configStringToVideoStreamSpecList(text, list);
    } catch (const Poco::SyntaxException&) {
        return;
    }
    fuzz::check(parsed == !list.empty(), "a list parses exactly when it holds a spec");
    if (!parsed) return;
    wek::videoStreamSpecListToString(list);
    std::string written;
    for (const wek::WekVideoStreamSpec& spec : list)
        written += (written.empty() ? "" : ";") + spec.toConfigString();
    std::list<wek::WekVideoStreamSpec> again;
    fuzz::check(wek::configStringToVideoStreamSpecList(written, again), "a list's configuration text parses");
    fuzz::check(again == list, "a list survives its configuration text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    oneSpec(text);
    specList(text);
    return 0;
}
