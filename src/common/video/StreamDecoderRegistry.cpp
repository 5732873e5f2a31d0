// StreamDecoderRegistry.cpp
//
// The decoder registry: registration of the backends, the three selection passes, the
// pre-selection cache and the creation of a backend by name.

#include <mutex>

#include "DecoderBackend.h"
#include "StreamDecoder.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

std::list<DecoderDescriptor> g_AvailableEncoders;
std::list<WekVideoStreamSpec> g_SupportedEncodings;

// Each back end defines its row at the end of its own source.
extern const DecoderBackend g_libAvH264Backend;
extern const DecoderBackend g_openH264Backend;

namespace {

// The last successful choice; answers a repeated request for the same stream spec.
struct PreSelection {
    bool valid = false;
    WekVideoStreamSpec spec;
    std::string name;
    WekColorFormat outFormat = YUV420p;
};

// Guards the pre-selection from the cache test through its update.
std::mutex s_registryMutex;
PreSelection s_preSelection;

// The back ends in the order they register. Registration appends each one's rows after those
// of the back ends above it, and selection lets the first registered row win a tie of
// priorities, so a back end listed higher wins ties against the ones below it.
const DecoderBackend* const s_backends[] = {
    &g_libAvH264Backend,
    &g_openH264Backend,
};

void logDebug(const std::string& text) {
    WekLogger::logComp(WEK_LOG_DEBUG, WEK_COMP_DECODER, text);
}

bool debugOn() {
    return WekLogger::wouldLogComp(WEK_LOG_DEBUG, WEK_COMP_DECODER);
}

// One selection pass over the rows: `fits` decides which rows compete; only a strictly greater
// priority replaces the current best, so the first registered row wins a tie.
template <typename Fits>
void selectionPass(const WekVideoStreamSpec& spec, const DecoderDescriptor*& best, bool candidateLines,
                   Fits fits) {
    for (const DecoderDescriptor& row : g_AvailableEncoders) {
        if (!(row.streamSpec == spec) || !fits(row)) continue;
        if (candidateLines && debugOn()) logDebug("Decoder candidate " + row.toString());
        if (best == nullptr || best->priority < row.priority) {
            best = &row;
            if (debugOn()) logDebug("Decoder pre-selected " + row.toString());
        }
    }
}

}  // namespace

bool StreamDecoder::registerAllDecoders() {
    bool any = false;
    for (const DecoderBackend* backend : s_backends) {
        if (!backend->registerRows()) continue;
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                     "StreamDecoder: Registered " << backend->label << " successfully");
        any = true;
    }
    return any;
}

StreamDecoder* StreamDecoder::getDecoder(WekCanvas* canvas, WekVideoStreamSpec spec, unsigned width,
                                         unsigned height) {
    std::lock_guard<std::mutex> lock(s_registryMutex);
    if (s_preSelection.valid && s_preSelection.spec == spec) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                     "StreamDecoder: Using pre-selected encoder '"
                         << s_preSelection.name << "', '"
                         << colorFormatToString(s_preSelection.outFormat, false) << "'");
        return selectDecoder(s_preSelection.name, width, height, s_preSelection.outFormat, spec);
    }

    if (debugOn()) {
        logDebug("StreamDecoder: Searching for optimal decoder, " +
                 std::to_string(g_AvailableEncoders.size()) + " registered");
        for (const DecoderDescriptor& row : g_AvailableEncoders)
            logDebug("Decoder registered " + row.toString());
        logDebug("StreamDecoder: Checking encoder native color: " + spec.toString(false));
    }

    const DecoderDescriptor* best = nullptr;
    auto canvasDraws = [canvas](const DecoderDescriptor& row) {
        return canvas && canvas->supports(row.outFormat);
    };
    selectionPass(spec, best, true,
                  [&](const DecoderDescriptor& row) { return row.native && canvasDraws(row); });
    if (best == nullptr) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                     "StreamDecoder: Checking encoder internal software color conversion");
        selectionPass(spec, best, true,
                      [&](const DecoderDescriptor& row) { return !row.native && canvasDraws(row); });
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                     "StreamDecoder: Checking external software color conversion");
        selectionPass(spec, best, false, [](const DecoderDescriptor& row) { return row.hasConversion; });
    }
    if (best == nullptr) return nullptr;

    s_preSelection.valid = true;
    s_preSelection.spec = spec;
    s_preSelection.name = best->name;
    s_preSelection.outFormat = best->outFormat;
    return selectDecoder(best->name, width, height, best->outFormat, spec);
}

StreamDecoder* StreamDecoder::selectDecoder(const std::string& name, unsigned width, unsigned height,
                                            WekColorFormat outFormat, WekVideoStreamSpec spec) {
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER,
                 "Using decoder " << name << ", out format " << colorFormatToString(outFormat, false));
    for (const DecoderBackend* backend : s_backends)
        if (name == backend->name) return backend->create(width, height, outFormat, spec);
    WEK_LOG_COMP(WEK_LOG_CRITICAL, WEK_COMP_DECODER, "StreamDecoder: No suitable decoder found");
    return nullptr;
}

void StreamDecoder::clearPreSelection() {
    std::lock_guard<std::mutex> lock(s_registryMutex);
    s_preSelection = PreSelection();
}

}  // namespace wek
