// Tests of finding the owner of a loopback socket in the kernel's TCP table text.

#include <gtest/gtest.h>

#include <string>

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
        EXPECT_EQ(wek::findLoopbackListenerOwner(c.table, 7679, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
        EXPECT_FALSE(wek::findLoopbackListenerOwner(c.table, 7680, uid));
    }
}

}  // namespace
