// velmora-test-server.cpp
//
// The test server as a program (see TestServerOptions.h for the options and TestServer.h for
// what it serves). Prints "listening on <url>" first, then one JSON object per line for every
// request, socket, frame and command; takes one command per line on standard input (see
// TestServer::command). Ends on SIGINT or SIGTERM.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Poco/Net/SSLManager.h"
#include "TestServer.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    wektest::TestServerOptions options;
    try {
        options = wektest::TestServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "velmora-test-server: " << e.what() << "\n"
                  << "usage: velmora-test-server [--bind 127.0.0.1|::1] [--port N] [--tls --cert F --key F]\n"
                  << "       [--prefix /p] [--screens N] [--clip NAME]... [--fps N] [--fail SWITCH]...\n";
        return 2;
    }
    options.dataDir = VELMORA_TEST_CLIP_DIR;

    // Termination signals are taken by sigwait below, on no other thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Poco::Net::initializeSSL();
    static std::mutex outputMutex;
    auto print = [](const std::string& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << line << std::endl;
    };
    static wektest::TestServer* server = new wektest::TestServer(options);
    server->events().setSink(print);
    try {
        server->start();
    } catch (const std::exception& e) {
        std::cerr << "velmora-test-server: " << e.what() << "\n";
        return 1;
    }
    print("listening on " + server->pageURL());

    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) server->command(line);
        }
    }).detach();

    int signal = 0;
    sigwait(&signals, &signal);
    server->stop();
    std::cout.flush();
    std::_Exit(0);
}
