// Stands in for the macOS operating-system selector word ("MacOS") of the configuration files.

#include "ConfigPlatform.h"

namespace wek {

const char* configPlatformName() {
    return "Linux";
}

}  // namespace wek
