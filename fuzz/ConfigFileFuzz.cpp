// ConfigFileFuzz.cpp
//
// A configuration file as a user or an installer writes it: the input is stored as a file and
// loaded the way the start-up loads one, a setting of every kind is read from it, the registry
// is written back to a file, and that file is loaded on a fresh registry as on the next start.
// Properties: loading never throws, and every setting reads back the value it had.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClientConfig.h"
#include "ClientStartup.h"
#include "ConfigBoolValue.h"
#include "ConfigDoubleValue.h"
#include "ConfigFilePathValue.h"
#include "ConfigIntValue.h"
#include "ConfigShellStringValue.h"
#include "ConfigStringValue.h"
#include "ConfigTriStateBoolValue.h"
#include "ConfigUShortValue.h"
#include "FuzzSupport.h"
#include "Poco/AutoPtr.h"
#include "Poco/File.h"
#include "Poco/Path.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "Poco/Util/MapConfiguration.h"
#include "WekBaseConfig.h"

namespace {

// Where the application's own values live, searched before the files.
constexpr int kApplicationPriority = -100;

// A directory of this process for the two files, in memory where the system offers it: the
// writer syncs every file it writes.
const std::string& workDirectory() {
    static const std::string dir = [] {
        const std::string base =
            Poco::File("/dev/shm").isDirectory() ? std::string("/dev/shm/") : Poco::Path::temp();
        const std::string path = base + "velmora-fuzz-config-" + std::to_string(::getpid()) + "/";
        Poco::File(path).createDirectories();
        return path;
    }();
    return dir;
}

// One setting of every kind, read from the configuration that holds `file`; their values.
std::vector<std::string> readSettings(const std::string& file, const std::string& writeBackTo) {
    wek::WekBaseConfig::resetRegistry();
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered(new Poco::Util::LayeredConfiguration);
    layered->addWriteable(new Poco::Util::MapConfiguration, kApplicationPriority);
    wek::ClientStartup::loadConfigFile(*layered, file, true);
    wek::ClientConfig config(*layered);
    wek::WekBaseConfig::m_baseConfig = &config;

    wek::ConfigStringValue text("Client.Fuzz.Text", "text", 0x1, 0);
    wek::ConfigStringValue choice("Client.Fuzz.Choice", "normal", {"normal", "quads"}, 0x1, 0);
    wek::ConfigIntValue number("Client.Fuzz.Number", 5, 1, 100000, 0x1, 0);
    wek::ConfigIntValue rate("Client.Fuzz.Rate", "2M", wek::CONF_NO_LIMIT, wek::CONF_NO_LIMIT, 0x1, 0);
    wek::ConfigUShortValue port("Client.Fuzz.Port", 443, 1, 65535, 0x1, 0);
    wek::ConfigDoubleValue scale("Client.Fuzz.Group.Scale", 1.5, 0.5, 8.0, 0x1, 0);
    wek::ConfigBoolValue flag("Client.Fuzz.Group.Enabled", false, 0x1, 0);
    wek::ConfigTriStateBoolValue tri("Client.Fuzz.Tri", "auto", 0x1, 0);
    wek::ConfigFilePathValue path("Client.Fuzz.Shader", "x.vert", 0x1, 0);
    wek::ConfigShellStringValue shell("Client.Fuzz.LogFile", "app.log", 0x1, 0);
    std::vector<wek::ConfigEntry*> entries = {&text,  &choice, &number, &rate, &port,
                                              &scale, &flag,   &tri,    &path, &shell};
    text.ensureRegistered();
    choice.ensureRegistered();
    number.ensureRegistered();
    rate.ensureRegistered();
    port.ensureRegistered();
    scale.ensureRegistered();
    flag.ensureRegistered();
    tri.ensureRegistered();
    path.ensureRegistered();
    shell.ensureRegistered();

    std::vector<std::string> values;
    for (wek::ConfigEntry* entry : entries) values.push_back(entry->value());
    if (!writeBackTo.empty()) {
        std::string error;
        fuzz::check(config.writeConfigFile(writeBackTo, false, error, false, false),
                    "the registry is written: " + error);
    }
    wek::WekBaseConfig::m_baseConfig = nullptr;
    wek::WekBaseConfig::resetRegistry();
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    const std::string in = workDirectory() + "in.xml";
    const std::string out = workDirectory() + "out.xml";
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (Poco::File(out).exists()) Poco::File(out).remove();
    const std::vector<std::string> first = readSettings(in, out);
    const std::vector<std::string> second = readSettings(out, "");
    for (std::size_t i = 0; i < first.size(); ++i)
        fuzz::check(first[i] == second[i], "setting " + std::to_string(i) + " survives the write: '" +
                                               first[i] + "' came back as '" + second[i] + "'");
    return 0;
}
