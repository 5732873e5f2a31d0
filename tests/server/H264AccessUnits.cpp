// H264AccessUnits.cpp

#include "H264AccessUnits.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace wektest {

namespace {

struct NalRange {
    size_t begin;    // first byte of the start code
    size_t payload;  // first byte of the NAL header
    size_t end;
};

std::vector<NalRange> findNals(const std::string& s) {
    std::vector<NalRange> nals;
    size_t i = 0;
    const size_t n = s.size();
    auto startCodeAt = [&](size_t at, size_t& length) {
        if (at + 3 <= n && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1) {
            length = 3;
            return true;
        }
        if (at + 4 <= n && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 0 && s[at + 3] == 1) {
            length = 4;
            return true;
        }
        return false;
    };
    size_t length = 0;
    while (i < n && !startCodeAt(i, length)) ++i;
    while (i < n) {
        NalRange nal{i, i + length, n};
        size_t j = nal.payload;
        while (j < n && !startCodeAt(j, length)) ++j;
        nal.end = j;
        nals.push_back(nal);
        i = j;
    }
    return nals;
}

}  // namespace

std::vector<std::string> splitAccessUnits(const std::string& stream) {
    std::vector<std::string> units;
    std::string current;
    bool haveSlice = false;
    for (const NalRange& nal : findNals(stream)) {
        if (nal.payload >= nal.end) continue;
        const int type = static_cast<unsigned char>(stream[nal.payload]) & 0x1F;
        const bool slice = type == 1 || type == 5;
        bool startsUnit = false;
        if (slice) {
            // first_mb_in_slice is ue(v): 0 is coded as a single 1 bit.
            const bool firstMbZero = nal.payload + 1 < nal.end &&
                                     (static_cast<unsigned char>(stream[nal.payload + 1]) & 0x80) != 0;
            startsUnit = haveSlice && firstMbZero;
        } else if (type == 6 || type == 7 || type == 8 || type == 9) {
            startsUnit = haveSlice;
        }
        if (startsUnit) {
            units.push_back(current);
            current.clear();
            haveSlice = false;
        }
        current.append(stream, nal.begin, nal.end - nal.begin);
        haveSlice = haveSlice || slice;
    }
    if (!current.empty()) units.push_back(current);
    return units;
}

H264Clip loadClip(const std::string& nameOrPath, const std::string& dataDir) {
    const bool isPath = nameOrPath.find('/') != std::string::npos ||
                        (nameOrPath.size() > 5 && nameOrPath.compare(nameOrPath.size() - 5, 5, ".h264") == 0);
    const std::string path = isPath ? nameOrPath : dataDir + "/" + nameOrPath + ".h264";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open clip " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();

    H264Clip clip;
    clip.accessUnits = splitAccessUnits(bytes.str());
    if (clip.accessUnits.empty()) throw std::runtime_error("no access unit in clip " + path);

    const std::string base = path.substr(path.find_last_of('/') + 1);
    std::smatch match;
    int encoding = 3;
    if (std::regex_search(base, match, std::regex("^([a-z]+)-([0-9]+)x([0-9]+)"))) {
        clip.width = std::stoi(match[2]);
        clip.height = std::stoi(match[3]);
        if (match[1] == "baseline")
            encoding = 0;
        else if (match[1] == "main")
            encoding = 2;
    }
    clip.vconf = std::to_string(encoding) + ",0,8";
    return clip;
}

}  // namespace wektest
