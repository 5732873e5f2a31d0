// ReplayMain.cpp
//
// Runs a fuzz target once over saved inputs, without fuzzing: every file named on the command
// line, and every file of every directory named (a missing directory is skipped, so a build
// without saved findings replays the seeds only; the first path, the seed corpus, must hold
// inputs). Used by the test command to keep seeds and
// mended findings passing; a broken property aborts the program.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Poco/DirectoryIterator.h"
#include "Poco/File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> inputsOf(const std::string& path) {
    std::vector<std::string> files;
    Poco::File entry(path);
    if (!entry.exists()) return files;
    if (!entry.isDirectory()) return {path};
    for (Poco::DirectoryIterator it(path), end; it != end; ++it)
        if (it->isFile()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::string> files = inputsOf(argv[i]);
        // The first path is the committed seed corpus, which is never empty.
        if (i == 1 && files.empty()) {
            std::fprintf(stderr, "no seeds in %s\n", argv[i]);
            return 1;
        }
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", count);
    return 0;
}
