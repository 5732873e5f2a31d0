// ProgramRun.cpp

#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestRendererSettings.h"
#include "ThreadTestSupport.h"

namespace wektest {

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& environment) {
    m_home = m_dir.file("home");
    std::map<std::string, std::string> env;
    env["HOME"] = m_home;
    env["XDG_DATA_HOME"] = m_dir.file("data");
    env["XDG_CACHE_HOME"] = m_dir.file("cache");
    env["XDG_CONFIG_HOME"] = m_dir.file("config");
    env["XDG_RUNTIME_DIR"] = m_dir.file("runtime");
    env["TMPDIR"] = m_dir.file("tmp");
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--disable-gpu";
    // The X keyboard library hands strndup a bounded text without terminating zero, which the
    // sanitizer's strict string checks take for an overflow (as in the GUI tests' main). The
    // client sends its standard error to /dev/null once its log is open, so the sanitizer writes
    // its reports (and the stack of an abort, e.g. Qt's on a display it cannot open) to files
    // that output() shows.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env["ASAN_OPTIONS"] =
            std::string(asan) + ":strict_string_checks=0:handle_abort=1:log_path=" + m_dir.file("sanitizer");
    for (const RendererSetting& setting : kTestRendererSettings) env[setting.name] = "<unset>";
    for (const auto& item : environment) env[item.first] = item.second;
    for (const char* dir : {"home", "data", "cache", "config", "tmp"})
        std::filesystem::create_directories(m_dir.file(dir));
    ::mkdir(m_dir.file("runtime").c_str(), 0700);

    // Everything the child needs is made before the fork: it only opens files and executes.
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& item : env) {
        if (item.second == "<unset>")
            all.erase(item.first);
        else
            all[item.first] = item.second;
    }
    std::vector<std::string> envText;
    for (const auto& item : all) envText.push_back(item.first + "=" + item.second);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const std::string outputFile = m_dir.file("output");
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (::chdir(m_home.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

ProgramRun::~ProgramRun() {
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool ProgramRun::running() {
    if (m_pid <= 0 || m_status >= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    return false;
}

int ProgramRun::waitForExit(int limitMs) {
    eventually(limitMs, [this] { return !running(); });
    return m_status;
}

std::string ProgramRun::output() const {
    std::stringstream text;
    {
        std::ifstream in(m_dir.file("output"));
        text << in.rdbuf();
    }
    // Sanitizer reports, "sanitizer.<pid>" per process.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path(), error)) {
        if (entry.path().filename().string().rfind("sanitizer.", 0) != 0) continue;
        std::ifstream in(entry.path());
        text << "\n--- " << entry.path().filename().string() << "\n" << in.rdbuf();
    }
    return text.str();
}

std::string ProgramRun::clientLog() const {
    std::ifstream file(m_home + "/.local/state/velmora-client/velmora-client.log");
    std::string text;
    for (std::string line; std::getline(file, line);)
        if (line.find("Received frame @") == std::string::npos && line.find("Paints in") == std::string::npos)
            text += line + "\n";
    return text;
}

bool ProgramRun::homeHas(const std::string& relative) const {
    return std::filesystem::exists(m_home + "/" + relative);
}

}  // namespace wektest
