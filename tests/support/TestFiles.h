// TestFiles.h
//
// Small file helpers shared by the tests.

#ifndef VELMORA_TEST_TESTFILES_H
#define VELMORA_TEST_TESTFILES_H

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wektest {

// The whole content of the file at `path`, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the program to `target` (replacing a file there) with the permission bits `mode`; false
// when either step failed.
inline bool copyProgram(const std::string& source, const std::string& target, unsigned mode = 0755) {
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    return !error && ::chmod(target.c_str(), mode) == 0;
}

}  // namespace wektest

#endif  // VELMORA_TEST_TESTFILES_H
