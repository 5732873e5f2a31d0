// ShellProbeInterface.cpp

#include "ShellProbeInterface.h"

#include <atomic>

#include "ShellProbeStandIn.h"

namespace wek {

namespace {
std::atomic<ShellProbeInterface*> s_installedProbe{nullptr};
}  // namespace

void setShellProbe(ShellProbeInterface* probe) {
    s_installedProbe = probe;
}

ShellProbeInterface& getShellProbe() {
    ShellProbeInterface* installed = s_installedProbe;
    if (installed) return *installed;
    static ShellProbeStandIn standIn;
    return standIn;
}

}  // namespace wek
