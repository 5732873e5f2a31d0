// main.cpp
//
// Entry of Velmora Client.

#include <iostream>
#include <memory>

#include "PocoLogger.h"
#include "WekLogger.h"

namespace {

const char* const kProductName = "Velmora Client";
const char* const kProductVersion = "16.0.0";

}  // namespace

int main() {
    std::unique_ptr<wek::PocoLogger> logger(wek::getPocoLogger("velmora-client"));
    wek::setLogLevel(logger.get(), "information");
    logger->setupConsoleLog();
    logger->startConsoleLog();
    wek::WekLogger::m_wekPocoLogger = logger.get();

    wek::WekLogger::information(std::string(kProductName) + " " + kProductVersion);

    wek::WekLogger::m_wekPocoLogger = nullptr;
    logger->close();
    return 0;
}
