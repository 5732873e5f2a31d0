// ClientConfig.cpp

#include "ClientConfig.h"

namespace wek {

const char* const ClientConfig::s_confTags[] = {"Client", "openSSL", nullptr};

namespace {

// Number of entries of s_confTags, the closing null pointer included.
constexpr int kConfTagSlots = sizeof(ClientConfig::s_confTags) / sizeof(ClientConfig::s_confTags[0]);

}  // namespace

ClientConfig::ClientConfig(Poco::Util::LayeredConfiguration& configuration) : WekBaseConfig(configuration) {}

const char* ClientConfig::getConfTag(int index) {
    return index >= 0 && index < kConfTagSlots ? s_confTags[index] : nullptr;
}

}  // namespace wek
