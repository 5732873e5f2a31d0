// CommandLineValues.cpp

#include "CommandLineValues.h"

namespace wek {

CommandLineValues g_commandLine;

}  // namespace wek
