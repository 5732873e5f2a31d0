// Tests of the rules that decide who holds back the reading of a tunnel's peer and who is given
// up, from queue sizes, wait states and when the programs last read, alone.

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
    l.localStallBesideWaitingMs = 8000;
    return l;
}

// A connection with `queued` bytes whose program read some at `readUs`, or one that waits for
// the peer with nothing queued.
TunnelHoldRules::Connection holder(std::size_t queued, std::int64_t readUs = kStart) {
    TunnelHoldRules::Connection c;
    c.queued = queued;
    c.lastReadUs = readUs;
    return c;
}
TunnelHoldRules::Connection waiter() {
    TunnelHoldRules::Connection c;
    c.awaitingPeer = true;
    c.lastReadUs = kStart;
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
    } cases[] = {
        {"no connection", {}, false},
        {"a reader below its bound", {holder(kConnectionBound - 1)}, false},
        {"a reader at its bound, alone", {holder(kConnectionBound)}, true},
        {"a reader at its bound beside an idle connection", {holder(kConnectionBound), holder(0)}, true},
        {"a reader at its bound beside a waiting connection", {holder(kConnectionBound), waiter()}, false},
        {"its own unanswered request does not count", {ownRequest}, true},
        {"all together at the tunnel's bound, a connection waiting",
         {holder(6 * kMiB), holder(6 * kMiB), holder(4 * kMiB), waiter()},
         true},
        {"all together below the tunnel's bound, a connection waiting",
         {holder(6 * kMiB), holder(6 * kMiB), holder(4 * kMiB - 1), waiter()},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
        const TunnelHoldRules::Decision d = rules.decide(c.connections, kStart);
        EXPECT_EQ(d.holdPeer, c.hold);
        EXPECT_TRUE(d.giveUp.empty());
    }
}

// A program that read none of its waiting bytes for the stall limit is given up, alone or not,
// whatever its pace before; one that read some, or has nothing waiting, is not.
TEST(TunnelHoldRules, AProgramThatReadNothingForTheStallLimitIsGivenUp) {
    TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
    const std::int64_t now = kStart + 20000 * kMs;
    const std::vector<TunnelHoldRules::Connection> connections = {
        holder(10, now - 20000 * kMs),        // read nothing for the limit
        holder(3 * kMiB, now - 19999 * kMs),  // a read short of it
        holder(0, kStart - 60000 * kMs),      // nothing waits for it
        holder(kMiB, now),
    };
    const TunnelHoldRules::Decision d = rules.decide(connections, now);
    EXPECT_EQ(givenUp(d, TunnelHoldRules::REASON_STALLED), std::vector<std::size_t>{0});
    EXPECT_TRUE(givenUp(d, TunnelHoldRules::REASON_STALLED_BESIDE_WAITING).empty());
    EXPECT_TRUE(d.holdPeer);
    // Next due when the second reaches the limit.
    EXPECT_EQ(d.nextDueUs, 1 * kMs);
}

// Beside a waiting connection, with the peer held back at the tunnel's bound: a program that
// reads, however slowly, is never given up, whatever holds the tunnel back and however long
// others wait; one that read nothing for the shorter limit is. Without a waiting connection, or
// below the bound, only the stall limit counts.
TEST(TunnelHoldRules, BesideAWaitingConnectionOnlyAProgramThatReadsNothingGoesSooner) {
    const std::int64_t now = kStart + 60000 * kMs;
    const std::int64_t justRead = now - 100 * kMs;
    const std::int64_t silent = now - 8000 * kMs;
    const struct {
        const char* name;
        std::vector<TunnelHoldRules::Connection> connections;
        std::vector<std::size_t> givenUp;
        bool hold;
        std::int64_t nextDueUs;
    } cases[] = {
        {"readers at the bound, one waits",
         {holder(10 * kMiB, justRead), holder(6 * kMiB, justRead), waiter()},
         {},
         true,
         7900 * kMs},
        {"fifty readers at the bound, one waits",
         [&] {
             std::vector<TunnelHoldRules::Connection> v(50, holder(kTotalBound / 50 + 1, justRead));
             v.push_back(waiter());
             return v;
         }(),
         {},
         true,
         7900 * kMs},
        {"a silent program among readers at the bound, one waits",
         {holder(8 * kMiB, justRead), holder(8 * kMiB, silent), waiter()},
         {1},
         false,
         19900 * kMs},
        {"a silent program that leaves the tunnel held back, one waits",
         {holder(16 * kMiB, justRead), holder(kMiB, silent), waiter()},
         {1},
         true,
         7900 * kMs},
        {"a silent program at the bound, nobody waits",
         {holder(16 * kMiB, silent), holder(0)},
         {},
         true,
         12000 * kMs},
        {"a silent program below the bound, one waits",
         {holder(8 * kMiB, silent), waiter()},
         {},
         false,
         12000 * kMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
        const TunnelHoldRules::Decision d = rules.decide(c.connections, now);
        EXPECT_EQ(givenUp(d, TunnelHoldRules::REASON_STALLED_BESIDE_WAITING), c.givenUp);
        EXPECT_TRUE(givenUp(d, TunnelHoldRules::REASON_STALLED).empty());
        EXPECT_EQ(d.holdPeer, c.hold);
        EXPECT_EQ(d.nextDueUs, c.nextDueUs);
    }
}

// The bound at which the tunnel decides again before it reads the peer further.
TEST(TunnelHoldRules, ABoundIsReachedByOneConnectionOrByAll) {
    const TunnelHoldRules rules(limits(), kConnectionBound, kTotalBound);
    EXPECT_FALSE(rules.reachesBound(kConnectionBound - 1, kTotalBound - 1));
    EXPECT_TRUE(rules.reachesBound(kConnectionBound, kConnectionBound));
    EXPECT_TRUE(rules.reachesBound(1, kTotalBound));
}

}  // namespace
