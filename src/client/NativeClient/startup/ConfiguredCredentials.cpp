// ConfiguredCredentials.cpp

#include "ConfiguredCredentials.h"

namespace wek {

ConfiguredCredentials g_configuredCredentials;

}  // namespace wek
