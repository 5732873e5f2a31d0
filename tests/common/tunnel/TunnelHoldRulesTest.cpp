// Tests of the rules that decide who holds back the reading of a tunnel's peer and who is given
// up, from queue sizes, wait states and times alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TunnelHoldRules.h"

using wek::TunnelHoldRules;

namespace {

constexpr std::int64_t kMs = 1000;
constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kConnectionBound = 2 * kMiB;
constexpr std::size_t kTotalBound = 16 * kMiB;
// A steady clock's microseconds are large; so are these.
constexpr std::int64_t kStart = 987654321 * kMs;

wek::TunnelTimeLimits limits() {
    wek::TunnelTimeLimits l;
    l.localStallMs = 20000;
    l.localHoldMs = 900;
    l.localHoldWindowMs = 4000;
    return l;
}

// A connection with `queued` bytes whose socket took some just now, or one that waits for the
// peer with nothing queued.
TunnelHoldRules::Connection holder(std::size_t queued, std::int64_t takenUs = kStart) {
    TunnelHoldRules::Connection c;
    c.queued = queued;
    c.lastTakenUs = takenUs;
    return c;
}
TunnelHoldRules::Connection waiter() {
    TunnelHoldRules::Connection c;
    c.awaitingPeer = true;
    c.lastTakenUs = kStart;
    return c;
}

std::vector<std::size_t> givenUp(const TunnelHoldRules::Decision& d, TunnelHoldRules::Reason reason) {
    std::vector<std::size_t> indexes;
    for (const auto& g : d.giveUp)
        if (g.reason == reason) indexes.push_back(g.index);
    return indexes;
}

TEST(TunnelHoldRules, ThePeerIsHeldBackAtABoundUnlessAConnectionWaitsBelowTheTotal) {
    TunnelHoldRules::Connection ownRequest = holder(kConnectionBound);
    ownRequest.awaitingPeer = true;
    const struct {
        const char* name;
        std::vector<TunnelHoldRules::Connection> connections;
        bool hold;
        bool someoneWaits;
    } cases[] = {
        {"no connection", {}, false, false},
        {"a reader below its bound", {holder(kConnectionBound - 1)}, false, false},
        {"a reader at its bound, alone", {holder(kConnectionBound)}, true, false},
        {"a reader at its bound beside an idle connection",
         {holder(kConnectionBound), holder(0)},
         true,
         false},
        {"a reader at its bound beside a waiting connection",
         {holder(kConnectionBound), waiter()},
         false,
         true},
        {"its own unanswered request does not count", {ownRequest}, true, false},
        {"all together at the tunnel's bound, a connection waiting",
         {holder(6 * kMiB), holder(6 * kMiB), holder(4 * kMiB), waiter()},
         true,
         true},
        {"all together below the tunnel's bound, a connection waiting",
         {holder(6 * kMiB), holder(6 * kMiB), holder(4 * kMiB - 1), waiter()},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
        const TunnelHoldRules::Decision d = rules.decide(c.connections, kStart);
        EXPECT_EQ(d.holdPeer, c.hold);
        EXPECT_EQ(d.someoneWaits, c.someoneWaits);
        EXPECT_TRUE(d.giveUp.empty());
    }
}

// A socket that took none of its waiting bytes for the stall limit is given up, alone or not,
// whatever its pace before; one that took some, or has nothing waiting, is not.
TEST(TunnelHoldRules, AConnectionWhoseSocketTookNothingForTheStallLimitIsGivenUp) {
    TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
    const std::int64_t now = kStart + 20000 * kMs;
    const std::vector<TunnelHoldRules::Connection> connections = {
        holder(10, now - 20000 * kMs),        // took nothing for the limit
        holder(3 * kMiB, now - 19999 * kMs),  // a step of TCP short of it
        holder(0, kStart - 60000 * kMs),      // nothing waits for it
        holder(kMiB, now),
    };
    const TunnelHoldRules::Decision d = rules.decide(connections, now);
    EXPECT_EQ(givenUp(d, TunnelHoldRules::REASON_STALLED), std::vector<std::size_t>{0});
    EXPECT_TRUE(givenUp(d, TunnelHoldRules::REASON_HOLDS_UP_WAITING).empty());
    EXPECT_TRUE(d.holdPeer);
    // Next due when the second reaches the limit.
    EXPECT_EQ(d.nextDueUs, 1 * kMs);
}

// Held back at the tunnel's bound while a connection waits: the holds add up over the window,
// also when short reads break them, and after localHoldMs the largest holders go until half of
// the bound is free; then the count starts again. Without a waiting connection nobody is given up
// for holding the peer back.
TEST(TunnelHoldRules, HoldsOfAWaitingConnectionAtTheBoundGiveUpTheLargestHolders) {
    const struct {
        const char* name;
        std::vector<TunnelHoldRules::Connection> connections;
        std::vector<std::size_t> givenUp;  // in that order
    } cases[] = {
        {"one slow reader", {waiter(), holder(16 * kMiB)}, {1}},
        {"three slow readers, the largest frees half",
         {holder(5 * kMiB), holder(10 * kMiB), waiter(), holder(2 * kMiB)},
         {1}},
        {"twenty slow readers, as many as make room",
         std::vector<TunnelHoldRules::Connection>(20, holder(kMiB - kMiB / 5)),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"nobody waits", {holder(16 * kMiB), holder(kMiB)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TunnelHoldRules::Connection> connections = c.connections;
        if (connections.size() == 20) connections.push_back(waiter());
        std::vector<TunnelHoldRules::Connection> drained = connections;
        for (auto& h : drained) h.queued = 0;
        TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
        // Held back 80 ms of every 100 ms: the reads of the holders break the hold.
        std::int64_t t = kStart;
        int givenAt = -1;
        TunnelHoldRules::Decision last;
        for (int k = 0; k <= 20; ++k, t += 100 * kMs) {
            for (auto& h : connections) h.lastTakenUs = t;
            last = rules.decide(connections, t);
            if (!last.giveUp.empty()) {
                givenAt = k;
                break;
            }
            EXPECT_TRUE(last.holdPeer);
            EXPECT_FALSE(rules.decide(drained, t + 80 * kMs).holdPeer);
        }
        if (c.givenUp.empty()) {
            EXPECT_EQ(givenAt, -1);
            continue;
        }
        // 12 holds of 80 ms: the first count past 900 ms.
        EXPECT_EQ(givenAt, 12);
        EXPECT_EQ(givenUp(last, TunnelHoldRules::REASON_HOLDS_UP_WAITING), c.givenUp);
        EXPECT_TRUE(givenUp(last, TunnelHoldRules::REASON_STALLED).empty());
        // The count starts again: at the bound once more, nobody goes at once.
        for (std::size_t i : c.givenUp) connections[i].queued = 0;
        for (auto& h : connections)
            if (h.queued > 0) {
                h.queued = kTotalBound;
                break;
            }
        t += 100 * kMs;
        for (auto& h : connections) h.lastTakenUs = t;
        EXPECT_TRUE(rules.decide(connections, t).giveUp.empty());
    }
}

}  // namespace
