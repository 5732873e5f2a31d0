// StreamDecoderPriority.cpp
//
// The per-backend decoder settings "Client.Decoder.<name>.enabled" and
// "Client.Decoder.<name>.priority", and the priority a backend registers with.

#include "ConfigBoolValue.h"
#include "ConfigIntValue.h"
#include "StreamDecoder.h"
#include "WekBaseConfig.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// Flag value of the decoder settings.
constexpr unsigned kDecoderSettingFlags = 0x1;

// Default priorities that mean "do not register": -1 disabled, -2 the backend cannot work (its
// settings still appear in the configuration).
constexpr int kPriorityDisabled = -1;
constexpr int kPriorityUnusable = -2;

}  // namespace

int StreamDecoder::getDecoderPriority(const std::string& name, int defaultPriority) {
    const bool enabledByDefault =
        defaultPriority != kPriorityDisabled && defaultPriority != kPriorityUnusable;
    // Declared once per registration at start-up; the registry keeps them for the process's life.
    auto* enabled = new ConfigBoolValue("Client.Decoder." + name + ".enabled", enabledByDefault,
                                        kDecoderSettingFlags, WEK_COMP_DECODER);
    auto* priority = new ConfigIntValue("Client.Decoder." + name + ".priority", defaultPriority,
                                        CONF_NO_LIMIT, CONF_NO_LIMIT, kDecoderSettingFlags, WEK_COMP_DECODER);
    WekBaseConfig::keepEntry(enabled);
    WekBaseConfig::keepEntry(priority);
    enabled->ensureRegistered(nullptr);
    priority->ensureRegistered(nullptr);
    if (enabled->get() || defaultPriority == kPriorityUnusable) return priority->get();
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_DECODER, "Decoder '" << name << "' disabled by config");
    return kPriorityDisabled;
}

}  // namespace wek
