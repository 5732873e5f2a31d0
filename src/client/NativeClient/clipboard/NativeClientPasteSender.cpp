// NativeClientPasteSender.cpp

#include "NativeClientPasteSender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "NativeClientClipboardValues.h"
#include "NativeClientServerProxyInterface.h"
#include "RyxCSCom.h"
#include "WekAsyncJob.h"
#include "WekCompToken.h"
#include "WekLogger.h"
#include "WekMessage.h"

namespace wek {

namespace {

const char* const kJobName = "SendPasteData";
const char* const kFragmentDescription = "Paste client clipboard";

// The hand-over values. Created once and never destroyed: a job may still wait on them while the
// process ends.
struct PasteState {
    // s_serverInstanceMtx: guards everything below and is held while a job checks and queues a
    // fragment, never while it waits.
    std::mutex serverInstanceMtx;
    std::condition_variable changed;
    NativeClientServerProxyInterface* serverInstance = nullptr;
    std::string pasteText;
    int pasteGeneration = 0;
    bool pasteStarted = false;
    // Serialises whole hand-overs, so each job takes the text of its own hand-over.
    std::mutex handOverMutex;
    // The jobs not yet joined; guarded by jobsMutex (a leaf lock).
    std::mutex jobsMutex;
    std::vector<WekAsyncJob*> jobs;
};

PasteState& state() {
    static PasteState* s = new PasteState;
    return *s;
}

// How long a collection waits for each ended job's thread.
constexpr int kJoinWaitMs = 1;

// Joins and deletes the jobs whose threads have ended; the number left.
std::size_t collectEndedJobs(PasteState& s) {
    std::lock_guard<std::mutex> lock(s.jobsMutex);
    for (auto it = s.jobs.begin(); it != s.jobs.end();) {
        if ((*it)->tryJoin(kJoinWaitMs, false)) {
            delete *it;
            it = s.jobs.erase(it);
        } else {
            ++it;
        }
    }
    return s.jobs.size();
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int usableFragmentSize(int size) {
    return size >= 1 ? size : NativeClientPasteSender::kDefaultFragmentSize;
}

}  // namespace

void NativeClientPasteSender::registerProxy(NativeClientServerProxyInterface* proxy) {
    PasteState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
        s.serverInstance = proxy;
    }
    s.changed.notify_all();
}

void NativeClientPasteSender::unregisterProxy(NativeClientServerProxyInterface* proxy) {
    PasteState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
        if (s.serverInstance == proxy) s.serverInstance = nullptr;
    }
    s.changed.notify_all();
}

bool NativeClientPasteSender::handOver(const std::string& text) {
    PasteState& s = state();
    std::lock_guard<std::mutex> handOverLock(s.handOverMutex);
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
        s.pasteText = text;
        generation = ++s.pasteGeneration;
        s.pasteStarted = false;
    }
    // An older job waiting for its next fragment stops now.
    s.changed.notify_all();
    collectEndedJobs(s);
    try {
        auto* job = new WekAsyncJob(kJobName, &NativeClientPasteSender::sendPasteDataAsyncFunc, 0);
        std::lock_guard<std::mutex> lock(s.jobsMutex);
        s.jobs.push_back(job);
    } catch (const std::exception& e) {
        WEK_LOG(WEK_LOG_ERROR, "Can't start " << kJobName << " job: " << e.what());
        std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
        s.pasteText.clear();
        return false;
    }
    std::unique_lock<std::mutex> lock(s.serverInstanceMtx);
    s.changed.wait(lock, [&] { return s.pasteStarted || s.pasteGeneration != generation; });
    return true;
}

bool NativeClientPasteSender::sendPasteDataAsyncFunc() {
    PasteState& s = state();
    NativeClientServerProxyInterface* proxy = nullptr;
    int generation = 0;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
        proxy = s.serverInstance;
        generation = s.pasteGeneration;
        text.swap(s.pasteText);
        s.pasteStarted = true;
    }
    s.changed.notify_all();
    if (!proxy) return false;

    const double rate = fragmentRate(g_maxPastePasteBandwith.load(), g_maxPasteFragSize.load());
    const int gapMs = fragmentGapMs(rate);
    WEK_LOG_COMP(
        WEK_LOG_DEBUG, WEK_COMP_PASTE,
        "Sending paste buffer " << text.size() << " bytes, " << static_cast<long long>(rate) << " frags/sec");

    auto stillCurrent = [&] { return s.serverInstance == proxy && s.pasteGeneration == generation; };
    std::size_t offset = 0;
    long long number = 0;
    for (;;) {
        const long long fragment = number;
        WekMessage message(RyxCSCom::CLNT_PASTE);
        message.addField(RyxCSCom::WEK_CLNT_PASTE_FRAG_NUM, fragment);
        // The size is read again for every fragment: new server parameters apply to the rest.
        const std::size_t length = nextFragmentLength(text, offset, g_maxPasteFragSize.load());
        const bool last = offset + length >= text.size();
        message.addField(RyxCSCom::WEK_CLNT_PASTE_DATA, text.substr(offset, length));
        offset += length;
        if (!last) ++number;
        message.addField(RyxCSCom::WEK_CLNT_PASTE_FRAG_TOTAL, number);
        {
            std::lock_guard<std::mutex> lock(s.serverInstanceMtx);
            if (!stillCurrent()) return false;
            // A fragment the sender refused would leave a gap in the server's text.
            if (!proxy->sendControlMsg(message.toString(), kFragmentDescription, true)) {
                WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE,
                             "Paste fragment " << fragment << " not queued, stopping");
                return false;
            }
        }
        if (last) break;
        std::unique_lock<std::mutex> lock(s.serverInstanceMtx);
        if (s.changed.wait_for(lock, std::chrono::milliseconds(gapMs), [&] { return !stillCurrent(); }))
            return false;
    }
    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_PASTE, "Done sending paste buffer");
    return true;
}

std::size_t NativeClientPasteSender::nextFragmentLength(const std::string& text, std::size_t offset,
                                                        int fragmentSize) {
    if (offset >= text.size()) return 0;
    const std::size_t size = static_cast<std::size_t>(usableFragmentSize(fragmentSize));
    const std::size_t rest = text.size() - offset;
    if (rest <= size) return rest;
    // Back from the cut to the first byte of a character; without one in reach (a character
    // longer than the size, or bytes that are no UTF-8) the plain cut keeps the transfer going.
    std::size_t cut = size;
    while (cut > 0 && isContinuationByte(text[offset + cut])) --cut;
    return cut > 0 ? cut : size;
}

double NativeClientPasteSender::fragmentRate(int bandwidth, int fragmentSize) {
    return std::max(1.0,
                    static_cast<double>(bandwidth) / static_cast<double>(usableFragmentSize(fragmentSize)));
}

int NativeClientPasteSender::fragmentGapMs(double rate) {
    return static_cast<int>(1000.0 / rate);
}

std::size_t NativeClientPasteSender::unfinishedJobs() {
    return collectEndedJobs(state());
}

}  // namespace wek
