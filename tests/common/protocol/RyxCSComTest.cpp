// Tests of the protocol vocabulary: key texts, type names and version parsing.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "RyxCSCom.h"

using wek::RyxCSCom;

namespace {

// Texts the server and the page send, typed here independently of the key list; misspellings
// and letter case included.
TEST(RyxCSComKeys, TrickySpellingsMatchTheWire) {
    // The table holds addresses, so line by line the check reads the constants themselves, with no
    // copies made on the way.
    const std::pair<const std::string*, const char*> cases[] = {
        {&RyxCSCom::WEK_MSG_TYPE, "type"},
        {&RyxCSCom::WEK_MSG_SCREEN_ID, "session"},
        {&RyxCSCom::WEK_CLNT_PASTE_FRAG_NUM, "SvrPstum"},
        {&RyxCSCom::WEK_SVR_MS_ITEM_DISCONNECTED, "MSShutingDown"},
        {&RyxCSCom::WEK_SVR_MS_ITEM_DISCONNECTED_TICKS, "MSShutingDownTick"},
        {&RyxCSCom::WEK_SVR_AUDIO_STATUS_MSG, "SrvAudioMsg"},
        {&RyxCSCom::WEK_SVR_AUDIO_STATUS, "SvrAudioStatus"},
        {&RyxCSCom::WEK_CLNT_KEY_KEY_UFT16, "KU16"},
        {&RyxCSCom::WEK_CLNT_MOUSE_DLBCLICK, "dblclick"},
        {&RyxCSCom::WEK_SVR_PARAM_BANDWIDTH_OPTIMIZATION, "ScrSScalingOn"},
        {&RyxCSCom::WEK_SVR_PARAM_SCREENS_X_OFFSET, "ScrXOffSet"},
        {&RyxCSCom::WEK_SVR_PARAM_PASTE_BANDWIDTH, "SrvPasteBandwidth"},
        {&RyxCSCom::WEK_SVR_PARAM_ALLOWED_USBDEVS, "SrvAllowedUSBDevs"},
        {&RyxCSCom::WEK_SVR_CLNT_ID_STR, "ClntID"},
        {&RyxCSCom::WEK_NET_VERSION, "NetProtVer"},
        {&RyxCSCom::WEK_SVR_STAT_REQUEST_AUDIO_BPI, "StatBPIAudio"},
        {&RyxCSCom::WEK_CLNT_STATS_CLNT_FRPINT, "CSFpInt"},
        {&RyxCSCom::WEK_MU_SVR_CLNT_STATUS_IS_CONTROLLER, "CSIsCtrllr"},
        {&RyxCSCom::WEK_MU_SVR_CONFIRM_INVITE_UUID, "InvSvrUUIDConf"},
        {&RyxCSCom::WEK_AUDIO_PARAM_SAMPLERATEDADJUST, "AudioSampleAdjust"},
        {&RyxCSCom::WEK_MSG_VH_REPLY_CLIENT_CONNECTED, "VHClntConnected"},
        {&RyxCSCom::WEK_HTTP_SERVERINFO_TIME, "SvrInfoStartTime"},
        {&RyxCSCom::WEK_SVR_LOCALCURSOR_NULL, "null.cur"},
        {&RyxCSCom::WEK_MSG_NONE, "None"},
        {&RyxCSCom::WEK_VSS_COLORFORMAT, "VSSCc"},
        {&RyxCSCom::WEK_CUI_TOGGLE_UPDATEUI, "CUIUpdateUI"},
        {&RyxCSCom::WEK_NATIVE_CLIENT_FEATURES, "NativeClientFeatures"},
    };
    // Dereferencing compares the characters, letter case included, not the pointers.
    for (const auto& c : cases) EXPECT_EQ(*c.first, c.second);
}

TEST(RyxCSComKeys, TableHoldsEveryConstantWithOnlyTheFourSharedTexts) {
    std::size_t count = 0;
    const RyxCSCom::KeyEntry* table = RyxCSCom::keyTable(count);
    // Adding or removing a table entry means changing this number too. A mismatch doesn't stop the
    // test, so the loop below still checks as many entries as the table reports.
    EXPECT_EQ(count, 248u);

    std::set<std::string> names;
    std::map<std::string, int> uses;
    for (std::size_t i = 0; i < count; ++i) {
        // insert() reports false in its second field when the name is already in the set, so a
        // constant listed twice fails here under its own name.
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
        EXPECT_FALSE(table[i].text->empty()) << table[i].name;
        // Counting goes by text, so two differently named constants with the same text bring that
        // text to 2.
        ++uses[*table[i].text];
    }
    std::set<std::string> shared;
    for (const auto& entry : uses)
        if (entry.second > 1) shared.insert(entry.first);
    // Comparing whole sets works both ways: a newly shared text fails, and so does one of these
    // four once a single constant uses it.
    EXPECT_EQ(shared, (std::set<std::string>{"Evt", "Mods", "TunnelPort", "TunnelSetupType"}));
    EXPECT_EQ(RyxCSCom::WEK_SVR_PARAM_TUNNEL_SETUP_TYPE, RyxCSCom::WEK_TUN_TYPE);
}

TEST(RyxCSComKeys, IntegerConstants) {
    EXPECT_EQ(RyxCSCom::WEK_NET_MAJOR, 5);
    EXPECT_EQ(RyxCSCom::WEK_NET_MINOR, 0);
    // A result of 15 shows that the four flags together fill the low four bits and set no higher
    // one. It doesn't tell which flag has which bit, so META is pinned separately.
    EXPECT_EQ(RyxCSCom::WEK_CLNT_KBM_ALT | RyxCSCom::WEK_CLNT_KBM_CTRL | RyxCSCom::WEK_CLNT_KBM_META |
                  RyxCSCom::WEK_CLNT_KBM_SHIFT,
              15);
    EXPECT_EQ(RyxCSCom::WEK_CLNT_KBM_META, 4);
}

TEST(RyxCSComTypes, NamesOfCodes) {
    // Codes are plain integers so that numbers without a name can be listed as well. Such a
    // number, 3 for instance, yields TYPE_NOT_MAPPED, while -1 has a name of its own.
    const std::pair<int, const char*> cases[] = {
        {-1, "NONE"},
        {0, "CLNT_HEARTBEAT"},
        {2, "CLNT_KEY"},
        {3, "TYPE_NOT_MAPPED"},
        {12, "CLNT_VIDEO_SETUP"},
        {100, "SVR_CLNT_ID"},
        {101, "SVR_SERVER_PARAM"},
        {156, "MU_SVR_KBM_CTRL"},
        {206, "SVR_COPY_DATA"},
        {300, "TUN_CTRL"},
        {331, "VH_PROXY_STATUS_TUNNEL_DISCONNECTED"},
        {960, "NATIVE_CLIENT_FEATURES"},
        {1201, "HTTP_SERVERINFO"},
        {4000, "NATIVE_VS_RESET"},
        {5000, "TYPE_NOT_MAPPED"},
        {5001, "TYPE_NOT_MAPPED"},
        {5002, "TYPE_NOT_MAPPED"},
        {99999, "TYPE_NOT_MAPPED"},
    };
    // The code is printed on failure because several rows expect the same TYPE_NOT_MAPPED text.
    for (const auto& c : cases)
        EXPECT_EQ(RyxCSCom::wekMessageTypeToString(static_cast<RyxCSCom::WekMessageType>(c.first)), c.second)
            << c.first;
    // The rows above go by number alone; these two checks tie enumerator names to their values.
    EXPECT_EQ(RyxCSCom::SVR_STAT_REQUEST, 122);
    EXPECT_EQ(RyxCSCom::VH_PROXY_STATUS_TUNNEL_CONNECTED, 334);
}

TEST(RyxCSComTypes, ShortNames) {
    // Codes without a short name fall back to their number, even where a long name exists: 100 is
    // SVR_CLNT_ID above but "MessageType 100" here.
    const std::pair<int, const char*> cases[] = {
        {1, "mouse"},
        {2, "keyboard"},
        {4, "blur"},
        {5, "ctrlaltdel"},
        {105, "paste"},
        {106, "copy"},
        {205, "paste, ack"},
        {206, "copy, data"},
        {3, "MessageType 3"},
        {100, "MessageType 100"},
        {-1, "MessageType -1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RyxCSCom::wekMessageTypeToShortString(static_cast<RyxCSCom::WekMessageType>(c.first)),
                  c.second)
            << c.first;
}

struct NetCase {
    const char* text;
    bool ok;
    int major, minor;
};

TEST(RyxCSComVersion, ParseNetVersion) {
    // Exactly one dot with text on both sides is required, otherwise both outputs become -1. A bad
    // major still lets the minor through ("x.0" gives -1 and 0), but a bad minor clears both
    // ("5.x"). Since "-1.2" succeeds with major -1, only the return value tells success from
    // failure.
    const NetCase cases[] = {
        {"5.0", true, 5, 0},    {"5", false, -1, -1},     {".5", false, -1, -1}, {"5.", false, -1, -1},
        {"x.0", false, -1, 0},  {"5.0.1", false, -1, -1}, {"", false, -1, -1},   {"12.34", true, 12, 34},
        {"5.x", false, -1, -1}, {"-1.2", true, -1, 2},
    };
    for (const NetCase& c : cases) {
        // No row expects 99, so an output the parser leaves unwritten fails the checks below.
        int major = 99, minor = 99;
        EXPECT_EQ(RyxCSCom::parseNetVersion(c.text, major, minor), c.ok) << c.text;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
}

// The numbers are expected outputs for failing texts too; a patch of -1 with ok true means that
// the text had no patch part.
struct WekCase {
    const char* text;
    bool ok;
    int major, minor, patch;
};

TEST(RyxCSComVersion, ParseWekVersion) {
    const WekCase cases[] = {
        {"16.0.0", true, 16, 0, 0},     {"16.0", true, 16, 0, -1},     {"16", false, -1, -1, -1},
        {"16.0.1.2", false, 16, 0, -1}, {"", false, -1, -1, -1},       {".1.2", false, -1, -1, -1},
        {"x.1.2", false, -1, -1, -1},   {"16.x.2", false, 16, -1, -1}, {"16.0.", false, 16, 0, -1},
        {"3.14.159", true, 3, 14, 159},
    };
    for (const WekCase& c : cases) {
        int major = 99, minor = 99, patch = 99;
        EXPECT_EQ(RyxCSCom::parseWekVersion(c.text, major, minor, patch), c.ok) << c.text;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(patch, c.patch) << c.text;
    }
}

}  // namespace
