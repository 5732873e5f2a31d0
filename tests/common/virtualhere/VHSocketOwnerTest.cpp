// Tests of finding the owner of a loopback socket in the kernel's TCP table text.

#include <gtest/gtest.h>

#include <string>

#include "TcpSocketTable.h"
#include "VHSocketOwner.h"

namespace {

// 127.0.0.1 as the kernel prints it on this machine's byte order, and two ports (7679 = 1DFF,
// 40000 = 9C40).
const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string kListener =
    "   0: 0100007F:1DFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1\n";
const std::string kAccepted =
    "   1: 0100007F:1DFF 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 102 1\n";
const std::string kOurs =
    "   2: 0100007F:9C40 0100007F:1DFF 01 00000000:00000000 00:00000000 00000000     0        0 103 1\n";
const std::string kOtherHost =
    "   3: 0200000A:1DFF 0100007F:9C40 01 00000000:00000000 00:00000000 00000000    33        0 104 1\n";

struct OwnerCase {
    const char* name;
    std::string table;
    bool found;
    unsigned int uid;
};

TEST(VHSocketOwnerTest, TheSocketAtTheOtherEndNamesItsOwner) {
    const OwnerCase cases[] = {
        {"accepted socket of the listener", kHeader + kListener + kOurs + kAccepted, true, 1000},
        {"a listener alone is not the connection", kHeader + kListener + kOurs, false, 0},
        {"another address with the same ports", kHeader + kOtherHost, false, 0},
        {"garbled lines are skipped",
         kHeader + "   9: zz:1DFF 0100007F:9C40 01 x y z 12\n" +
             "   9: 0100007F:1DFF 0100007F:9C40 01 x y z -1\n" + kAccepted,
         true, 1000},
        {"empty table", "", false, 0},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int uid = 0;
        EXPECT_EQ(wek::findLoopbackSocketOwner(c.table, 7679, 40000, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

// Listeners on port 7679: of every address, of another address, and a connection that is not
// listening on it.
const std::string kAnyListener =
    "   4: 00000000:1DFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000    77        0 105 1\n";
const std::string kOtherHostListener =
    "   5: 0200000A:1DFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 106 1\n";

TEST(VHSocketOwnerTest, TheListenerOnAPortOfLoopbackNamesItsOwner) {
    const OwnerCase cases[] = {
        {"loopback listener among connections", kHeader + kAccepted + kOurs + kListener, true, 1000},
        {"listener of every address", kHeader + kAnyListener, true, 77},
        {"connections only", kHeader + kAccepted + kOurs, false, 0},
        {"listener of another address", kHeader + kOtherHostListener, false, 0},
        {"garbled owner is skipped", kHeader + "   9: 0100007F:1DFF 00000000:0000 0A x y z -1\n" + kListener,
         true, 1000},
        {"empty table", "", false, 0},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int uid = 0;
        EXPECT_EQ(wek::findLoopbackListenerOwner(c.table, 7679, 1000, uid),
                  c.found ? wek::VHSocketSearch::Found : wek::VHSocketSearch::NotListed);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
        EXPECT_EQ(wek::findLoopbackListenerOwner(c.table, 7680, 1000, uid), wek::VHSocketSearch::NotListed);
    }
}

// The IPv6 table (/proc/net/tcp6) as the kernel prints it on this machine's byte order: each
// address is four 32-bit words. A program listening on IPv6 that is not IPv6-only takes
// connections to 127.0.0.1 too, and the sockets it accepts for them are listed here with
// IPv4-mapped addresses (::ffff:127.0.0.1).
const std::string kHeader6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";
std::string line6(const char* local, const char* remote, const char* state, unsigned int uid) {
    return std::string("   0: ") + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
           "        0 201 1 0 100 0 0 10 0\n";
}
const char* const kUnspecified = "00000000000000000000000000000000:0000";
const char* const kEveryAddress6 = "00000000000000000000000000000000:1DFF";
const char* const kMappedLoopback = "0000000000000000FFFF00000100007F:1DFF";
const char* const kMappedAny = "0000000000000000FFFF000000000000:1DFF";
const char* const kLoopback6 = "00000000000000000000000001000000:1DFF";
const char* const kMappedOurs = "0000000000000000FFFF00000100007F:9C40";
const char* const kLoopback6Ours = "00000000000000000000000001000000:9C40";

TEST(VHSocketOwnerTest, TheIpv6TableNamesListenersThatTakeConnectionsToLoopback) {
    const OwnerCase cases[] = {
        {"dual-stack listener of every address (IPv6-only or not)",
         kHeader6 + line6(kEveryAddress6, kUnspecified, "0A", 65534), true, 65534},
        {"listener on mapped loopback", kHeader6 + line6(kMappedLoopback, kUnspecified, "0A", 65534), true,
         65534},
        {"listener on every mapped IPv4 address", kHeader6 + line6(kMappedAny, kUnspecified, "0A", 65534),
         true, 65534},
        {"listener on IPv6 loopback only", kHeader6 + line6(kLoopback6, kUnspecified, "0A", 65534), false, 0},
        {"accepted socket is not a listener", kHeader6 + line6(kMappedLoopback, kMappedOurs, "01", 65534),
         false, 0},
        {"own listener", kHeader6 + line6(kEveryAddress6, kUnspecified, "0A", 1000), true, 1000},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int uid = 0;
        EXPECT_EQ(wek::findLoopbackListenerOwner(c.table, 7679, 1000, uid),
                  c.found ? wek::VHSocketSearch::Found : wek::VHSocketSearch::NotListed);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
        EXPECT_EQ(wek::findLoopbackListenerOwner(c.table, 7680, 1000, uid), wek::VHSocketSearch::NotListed);
    }
}

TEST(VHSocketOwnerTest, AnotherUsersListenerIsNamedWhereverItIsListed) {
    // Ours on ::ffff:127.0.0.1 and another user's on [::] (IPv6-only, or the two could not listen at
    // once): the table cannot tell, so the other user is named.
    const std::string table = kHeader6 + line6(kMappedLoopback, kUnspecified, "0A", 1000) +
                              line6(kEveryAddress6, kUnspecified, "0A", 65534);
    unsigned int uid = 0;
    EXPECT_EQ(wek::findLoopbackListenerOwner(table, 7679, 1000, uid), wek::VHSocketSearch::Found);
    EXPECT_EQ(uid, 65534u);
    EXPECT_EQ(wek::findLoopbackListenerOwner(table, 7679, 65534, uid), wek::VHSocketSearch::Found);
    EXPECT_EQ(uid, 1000u);
}

TEST(VHSocketOwnerTest, TheIpv6TableNamesTheOwnerOfAConnectionToADualStackListener) {
    const OwnerCase cases[] = {
        {"accepted IPv4 connection, mapped",
         kHeader6 + line6(kEveryAddress6, kUnspecified, "0A", 65534) +
             line6(kMappedLoopback, kMappedOurs, "01", 65534),
         true, 65534},
        {"a listener alone is not the connection",
         kHeader6 + line6(kMappedLoopback, kUnspecified, "0A", 1000), false, 0},
        {"IPv6 loopback connection with the same ports",
         kHeader6 + line6(kLoopback6, kLoopback6Ours, "01", 33), false, 0},
        {"mixed address widths", kHeader6 + "   0: 0100007F:1DFF " + kMappedOurs + " 01 0 0 0 33 0 1\n",
         false, 0},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int uid = 0;
        EXPECT_EQ(wek::findLoopbackSocketOwner(c.table, 7679, 40000, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

TEST(VHSocketOwnerTest, ATableReadOnlyUpToTheBoundSettlesNothingItMayHide) {
    // Lines that fill the bound but one, so that the line after them is the last one read.
    std::string filler;
    for (std::size_t i = 0; i + 1 < wek::TcpSocketTable::kMaxTableLines; ++i) filler += "x\n";
    // A table past the bound can hide a listener: the search says so instead of passing it.
    const std::string listener =
        "   0: 0100007F:1DFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534 0 101 1\n";
    unsigned int uid = 0;
    EXPECT_EQ(wek::findLoopbackListenerOwner(filler + listener, 7679, 0, uid), wek::VHSocketSearch::Found);
    EXPECT_EQ(wek::findLoopbackListenerOwner("x\n" + filler + listener, 7679, 0, uid),
              wek::VHSocketSearch::Unreadable);
    EXPECT_EQ(wek::findLoopbackListenerOwner(filler + "x\n", 7679, 0, uid), wek::VHSocketSearch::NotListed);
    EXPECT_EQ(wek::findLoopbackListenerOwner(filler + "x\nx\n", 7679, 0, uid),
              wek::VHSocketSearch::Unreadable);
    // The user's own listener does not settle it either: another one may follow past the bound.
    EXPECT_EQ(wek::findLoopbackListenerOwner(filler + listener + "x\n", 7679, 65534, uid),
              wek::VHSocketSearch::Unreadable);
    const std::string connection =
        "   1: 0100007F:1DFF 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 0 102 1\n";
    EXPECT_TRUE(wek::findLoopbackSocketOwner(filler + connection, 7679, 40000, uid));
    EXPECT_FALSE(wek::findLoopbackSocketOwner(filler + "x\n" + connection, 7679, 40000, uid));
}

}  // namespace
