// Tests of the text and number conversions and the quoting tokenizer.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "Poco/Exception.h"
#include "WekStringTokenizer.h"
#include "WekStringUtils.h"

namespace {

// Units are powers of 1024, and a rate below 1024, negative ones included, is written as a plain
// number. With kiloOnly the text stays in k however large the rate is.
TEST(WekStringUtilsBitrate, ToString) {
    struct Case {
        std::int64_t rate;
        bool kiloOnly;
        const char* text;
    };
    // The tenth is rounded but capped at 9. 5000000 / 1048576 is 4.768 and gives "4.8M", while
    // 2047 / 1024 is 1.999 and gives "1.9k", as rounding up would need a carry.
    const Case cases[] = {
        {0, false, "0"},
        {-5000000, false, "-5000000"},
        {1023, false, "1023"},
        {1024, false, "1.0k"},
        {1536, false, "1.5k"},
        {2047, false, "1.9k"},  // the tenth never carries into the whole part
        {1048575, false, "1023.9k"},
        {1048576, false, "1.0M"},
        {1048576, true, "1024.0k"},
        {5000000, false, "4.8M"},
        {5000000, true, "4882.8k"},
        {1073741823, false, "1023.9M"},
        {1073741824, false, "1.0G"},
        {3000LL * 1048576, false, "2.9G"},
        // The largest rates are written a tenth lower, so that the text reads back.
        {std::numeric_limits<std::int64_t>::max(), false, "8589934591.9G"},
        {std::numeric_limits<std::int64_t>::max(), true, "9007199254740991.4k"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wek::bitrateToString(c.rate, c.kiloOnly), c.text) << c.rate << " kiloOnly " << c.kiloOnly;
    }
}

TEST(WekStringUtilsBitrate, FromString) {
    struct Case {
        const char* text;
        std::int64_t rate;
    };
    // A unit multiplies by a power of 1024, so "1.5k" is 1.5 * 1024 = 1536, and letters after it
    // are ignored. In "1Gk" the k sets the factor 1024 and the number ends at the G, which leaves
    // 1. The last case has no unit and must be read as an integer, because a double would round it
    // up to 2^63.
    const Case cases[] = {
        {"128k", 131072},
        {"1.5k", 1536},
        {"0.5M", 524288},
        {"4M", 4194304},
        {"2mb", 2097152},
        {"12kbit", 12288},
        {"1.5G", 1610612736},
        {"2g", 2147483648LL},
        {"1Gk", 1024},  // lower-case k is sought first; "1G" reads as 1
        {"k", 0},
        {" 3k", 3072},
        {"1000", 1000},
        {"-5", -5},
        {"4K", 4},                  // upper-case K is no unit
        {"3000M", 3145728000LL},    // beyond 32 bits
        {"-3000M", -3145727999LL},  // -3145728000 + 0.5, truncated toward zero
        {"5000000k", 5120000000LL},
        {"8589934591G", 9223372035781033984LL},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wek::stringToBitrate(c.text), c.rate) << c.text;
    }
}

TEST(WekStringUtilsBitrate, FromStringRefusesTextWithoutNumberAndOutOfRange) {
    // Upper-case "K" is neither a unit nor a number and is refused, whereas the lower-case "k"
    // above counts as a unit and gives 0.
    for (const char* text : {"abc", "", "K"}) {
        EXPECT_THROW(wek::stringToBitrate(text), std::invalid_argument) << text;
    }
    EXPECT_THROW(wek::stringToBitrate(nullptr), std::invalid_argument);
    // These have a number, but one that does not fit. 18446744073709551615 would turn into -1 if
    // it wrapped, 9223372036854775808 is one above the maximum, and 8589934592G is 2^33 * 2^30 =
    // 2^63, the first whole G too large. "inf" and "nan" are valid floating-point spellings, so
    // they have to be caught by the range check and not by the parser.
    for (const char* text :
         {"99999999999999999999", "18446744073709551615", "-18446744073709551615", "9223372036854775808",
          "1e30k", "9e12M", "8589934592G", "-9e20G", "infk", "nanM"}) {
        EXPECT_THROW(wek::stringToBitrate(text), std::out_of_range) << text;
    }
}

// Every text the writer produces reads back, and a unit text reads back to a rate that is written
// the same way again.
TEST(WekStringUtilsBitrate, WrittenTextReadsBack) {
    // The rates near the maximum are the delicate ones. As a double, 9007199254740991.9 rounds to
    // 2^53, and times 1024 that is 2^63, just out of range; 9007199254740991.4 rounds down and
    // fits. This is why the k text of the maximum ends in .4.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t rates[] = {1024,
                                  2047,
                                  1048575,
                                  1048576,
                                  1073741823,
                                  1073741824,
                                  max / 1024,
                                  max / 2,
                                  max - 1023,
                                  max - 1,
                                  max,
                                  -1,
                                  std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t rate : rates) {
        for (bool kiloOnly : {false, true}) {
            const std::string text = wek::bitrateToString(rate, kiloOnly);
            std::int64_t back = 0;
            ASSERT_NO_THROW(back = wek::stringToBitrate(text.c_str())) << rate << " as " << text;
            // The rate itself may change, since the text keeps only one decimal: 2047 is written
            // "1.9k", which reads back as about 1946 and is written "1.9k" again. With kiloOnly
            // only the reading without an exception is required.
            if (!kiloOnly) {
                EXPECT_EQ(wek::bitrateToString(back, false), text) << rate;
            }
        }
    }
}

TEST(WekStringUtilsDuration, SecondsToMilliseconds) {
    struct Case {
        double seconds;
        std::int32_t ms;
    };
    // The fraction of a millisecond is cut toward zero, so 0.0015 s gives 1. The limits apply
    // after the cut: 2147483.6475 s is 2147483647.5 ms and still fits, and -2147483.6485 s ends
    // exactly at the 32-bit minimum.
    const Case cases[] = {
        {1.5, 1500},
        {0.0015, 1},
        {-1.5, -1500},
        {0.0, 0},
        {2147483.6475, 2147483647},
        {-2147483.6485, -2147483648LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wek::secondsToMilliseconds(c.seconds), c.ms) << c.seconds;
    }
    // The first two lie just past the limits: 2147483648.5 and -2147483649.5 ms stay out of range
    // even when cut. Converting such a double to an integer is undefined in C++, so the range has
    // to be tested before the cast. NaN compares false with every bound, so a test for "too small
    // or too large" alone would let it through.
    for (double seconds : {2147483.6485, -2147483.6495, 1e12, -1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(wek::secondsToMilliseconds(seconds), std::out_of_range) << seconds;
    }
}

TEST(WekStringUtilsDuration, Texts) {
    struct TickCase {
        std::int64_t ms;
        const char* text;
    };
    // Below 1000, negative values included, the text is in whole milliseconds. From 1000 on the
    // remainder is padded to three digits: 1005 is 1 s and 5 ms, which without padding would read
    // "1.5s". There is no step to minutes.
    const TickCase ticks[] = {
        {-20, "-20ms"},
        {0, "0ms"},
        {999, "999ms"},
        {1000, "1.000s"},
        {1005, "1.005s"},
        {1009, "1.009s"},
        {1050, "1.050s"},
        {1099, "1.099s"},
        {1234, "1.234s"},
        {60000, "60.000s"},
        {10000000000000LL, "10000000000.000s"},
    };
    for (const TickCase& c : ticks) EXPECT_EQ(wek::TICKTOSTD(c.ms), c.text) << c.ms;

    struct SecsCase {
        std::int32_t seconds;
        const char* text;
    };
    // Once a larger unit appears, the smaller ones are written even when zero, as in "1h 0m 0s".
    // The largest value splits into 596523 * 3600 = 2147482800, and the remaining 847 seconds are
    // 14 * 60 + 7.
    const SecsCase secs[] = {
        {-7, "-7s"},        {0, "0s"},
        {45, "45s"},        {59, "59s"},
        {60, "1m 0s"},      {303, "5m 3s"},
        {3599, "59m 59s"},  {3600, "1h 0m 0s"},
        {3605, "1h 0m 5s"}, {2147483647, "596523h 14m 7s"},
    };
    for (const SecsCase& c : secs) EXPECT_EQ(wek::secsToString(c.seconds), c.text) << c.seconds;
}

TEST(WekStringUtilsNumbers, BytesDoublesAndHex) {
    struct ByteCase {
        std::uint64_t bytes;
        const char* text;
    };
    // A unit is left only above its limit: 1048576 bytes are still "1024.0 KB" and one byte more
    // gives "1.0 MB". This differs from the bit rates, which change unit at the limit itself. GB
    // is the last unit, so 5 * 2^40 bytes become "5120.0 GB".
    const ByteCase bytes[] = {
        {0, "0.0 KB"},
        {512, "0.5 KB"},
        {1048576, "1024.0 KB"},
        {1048577, "1.0 MB"},
        {1073741824, "1024.0 MB"},
        {1073741825, "1.0 GB"},
        {5ULL << 40, "5120.0 GB"},
    };
    for (const ByteCase& c : bytes) EXPECT_EQ(wek::BYTETOSTD(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(wek::DBLTOSTDPrec(3.14159, 2), "3.14");
    EXPECT_EQ(wek::DBLTOSTDPrec(3.14159, 0), "3");
    EXPECT_EQ(wek::DBLTOSTDPrec(-2.5, 3), "-2.500");

    EXPECT_EQ(wek::HEXTOSTD(255), "0xff");
    EXPECT_EQ(wek::HEXTOSTD(0), "0x0");
    EXPECT_EQ(wek::HEXTOSTD(0xDEADBEEF), "0xdeadbeef");
    // A null pointer must read "0x0" like any other address; printf with %p would give "(nil)"
    // with glibc.
    EXPECT_EQ(wek::ADDRTOSTD(nullptr), "0x0");
    EXPECT_EQ(wek::ADDRTOSTD(reinterpret_cast<const void*>(0x7f00ab10)), "0x7f00ab10");

    struct UllCase {
        std::uint64_t value;
        int width;
        const char* text;
    };
    // The width is the least number of hex digits after "0x". 255 at width 4 becomes 00ff, a
    // smaller or negative width never cuts digits, and 20 puts four zeros before the sixteen
    // digits of the largest value.
    const UllCase ulls[] = {
        {255, 4, "0x00ff"}, {255, 1, "0xff"},  {0, 0, "0x0"},
        {0, 3, "0x000"},    {255, -2, "0xff"}, {~0ULL, 20, "0x0000ffffffffffffffff"},
    };
    for (const UllCase& c : ulls) EXPECT_EQ(wek::ullToString(c.value, c.width), c.text) << c.value;

    // Lists the positions of the set bits from the lowest up: 9 is binary 1001, so bits 0 and 3.
    // Zero has none and gives an empty text.
    EXPECT_EQ(wek::ullToBitPosString(9), "0,3");
    EXPECT_EQ(wek::ullToBitPosString(1ULL << 63), "63");
    EXPECT_EQ(wek::ullToBitPosString(0), "");
}

TEST(WekStringUtilsBool, ExactSpellings) {
    struct Case {
        const char* text;
        bool recognised;
        bool value;
    };
    const Case cases[] = {
        {"true", true, true},    {"True", true, true},   {"TRUE", true, true},   {"1", true, true},
        {"ON", true, true},      {"On", true, true},     {"on", true, true},     {"false", true, false},
        {"False", true, false},  {"FALSE", true, false}, {"0", true, false},     {"OFF", true, false},
        {"Off", true, false},    {"off", true, false},   {"tRUE", false, false}, {"Yes", false, false},
        {" true", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        // Both starting values are tried because an unrecognised text must leave the output alone.
        // With only one of them, a function that always stored that same value on failure would
        // pass unnoticed.
        for (bool before : {false, true}) {
            bool out = before;
            EXPECT_EQ(wek::STDTOBOOL(c.text, out), c.recognised) << c.text;
            EXPECT_EQ(out, c.recognised ? c.value : before) << c.text;
        }
    }
    EXPECT_EQ(wek::BOOLTOSTD(true), "true");
    EXPECT_EQ(wek::BOOLTOSTD(false), "false");
}

// Unlike STDTOBOOL, strToBool ignores case, so "tRuE" counts. An empty text takes the default
// silently, and any other unknown text, even one with a leading blank, takes it with one warning.
TEST(WekStringUtilsBool, StrToBoolWarnsOnlyForUnknownText) {
    struct Case {
        const char* text;
        bool defaultValue;
        bool result;
        const char* warning;  // nullptr: no line
    };
    const Case cases[] = {
        {"1", false, true, nullptr},
        {"tRuE", false, true, nullptr},
        {"ON", false, true, nullptr},
        {"0", true, false, nullptr},
        {"False", true, false, nullptr},
        {"oFF", true, false, nullptr},
        {"", true, true, nullptr},
        {"", false, false, nullptr},
        {"maybe", false, false, "Can't parse boolean value 'maybe'.  Using default value: 'false'"},
        {"yes", true, true, "Can't parse boolean value 'yes'.  Using default value: 'true'"},
        {" 1", false, false, "Can't parse boolean value ' 1'.  Using default value: 'false'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each case, so that the lines read below can only come from this call.
        wektest::ScopedCaptureLogger capture("information");
        EXPECT_EQ(wek::strToBool(c.text, c.defaultValue), c.result);
        const auto lines = capture.channel().lines();
        if (c.warning == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Fatal on purpose: with no line captured, lines[0] below would be read out of bounds.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.warning);
        EXPECT_EQ(lines[0].priority, Poco::Message::PRIO_WARNING);
    }
}

TEST(WekStringUtilsBool, StrToBoolWarningWithoutLoggerGoesToConsole) {
    // The console is used only when no logger is set. This also requires that the capture loggers
    // of earlier tests have put the null pointer back.
    ASSERT_EQ(wek::WekLogger::m_wekPocoLogger, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wek::strToBool("maybe", false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WW: Can't parse boolean value 'maybe'.  Using default value: 'false'\n");
}

TEST(WekStringUtilsText, TruncatedString) {
    std::string hundred;
    // The letters cycle, so a cut that is off by one character changes the expected text.
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    const std::string fortyOne = hundred.substr(0, 41);
    struct Case {
        std::string text;
        int max;
        std::string result;
    };
    // max bounds the kept text only, and the marker and the length come on top. From 40 up both
    // ends are kept, max / 2 - 1 characters of the head and max / 2 of the tail: 24 and 25 for 50,
    // 19 and 20 for 40. Below 40 only the first max - 1 characters stay, so 1 keeps nothing. -1
    // means no limit, and 0 keeps the whole text but still adds the marker.
    const Case cases[] = {
        {hundred, 100, hundred},
        {hundred, -1, hundred},
        {hundred, 50, hundred.substr(0, 24) + "\n[...]\n," + hundred.substr(75) + " , 100 bytes"},
        {hundred, 20, hundred.substr(0, 19) + "[...], 100 bytes"},
        {hundred, 0, hundred + "[...], 100 bytes"},
        {hundred, 1, "[...], 100 bytes"},
        {fortyOne, 40, fortyOne.substr(0, 19) + "\n[...]\n," + fortyOne.substr(21) + " , 41 bytes"},
        {fortyOne, 39, fortyOne.substr(0, 38) + "[...], 41 bytes"},
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::truncatedString(c.text, c.max), c.result) << c.max;
}

TEST(WekStringUtilsText, Replacement) {
    struct SingleCase {
        std::string text;
        std::string from;
        std::string to;
        std::string::size_type start;
        std::string result;
    };
    // The search begins at start, so 2 skips the first dash of "a-b-c" and replaces the one at
    // index 3. An empty "from" matches right at start and so inserts there, even at the end of the
    // text.
    const SingleCase singles[] = {
        {"a-b-c", "-", "+", 0, "a+b-c"}, {"a-b-c", "-", "+", 2, "a-b+c"}, {"a-b-c", "-", "+", 4, "a-b-c"},
        {"abc", "", "X", 1, "aXbc"},     {"abc", "", "X", 3, "abcX"},     {"abab", "ab", "", 0, "ab"},
    };
    for (const SingleCase& c : singles) {
        std::string text = c.text;
        std::string& returned = wek::replaceInPlaceSingle(text, c.from, c.to, c.start);
        EXPECT_EQ(&returned, &text);
        EXPECT_EQ(text, c.result) << c.text << " from " << c.start;
    }
    std::string text = "abc";
    // A start equal to the length is allowed, as "abc" with 3 shows above; one past it throws and
    // must leave the text as it was.
    EXPECT_THROW(wek::replaceInPlaceSingle(text, "a", "b", 4), std::out_of_range);
    EXPECT_EQ(text, "abc");

    struct AllCase {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    };
    // Replaces every occurrence, going on after the inserted text. Without that, "a" to "aa" would
    // never end. An empty "from" changes nothing here, unlike in replaceInPlaceSingle, since it
    // would match at every position.
    const AllCase alls[] = {
        {"/home/u/app/log", "/home/u/app/", "./", "./log"},
        {"aaa", "a", "aa", "aaaaaa"},  // an inserted "to" is not rescanned
        {"aaaa", "aa", "b", "bb"},     // occurrences do not overlap
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
    };
    for (const AllCase& c : alls) EXPECT_EQ(wek::updateParameter(c.text, c.from, c.to), c.result) << c.text;
}

TEST(WekStringUtilsText, Quoting) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Only a text that both begins and ends with a quote is left alone, and a single quote
    // character meets both conditions. A text with a quote on one side gets the full pair, and
    // quotes already in it are not escaped.
    const Case cases[] = {
        {"abc", "\"abc\""},     {"\"abc\"", "\"abc\""}, {"\"abc", "\"\"abc\""},
        {"abc\"", "\"abc\"\""}, {"\"", "\""},           {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::doubleQuoteString(c.text), c.result) << c.text;
}

TEST(WekStringUtilsText, XmlEscapingRoundTrip) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    // The order of the replacements matters. Encoding must treat "&" first, or the "&lt;" made
    // from "<" would become "&amp;lt;". Decoding must treat "&amp;" last, or "&amp;lt;" would turn
    // into "&lt;" and then into "<" instead of stopping at the original "&lt;".
    const Case cases[] = {
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"x &lt; y", "x &amp;lt; y"},
        {"&gt;&amp;", "&amp;gt;&amp;amp;"},
        {"say \"hi\" 'you'", "say \"hi\" 'you'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.plain;
        EXPECT_EQ(&wek::xmlEncode(text), &text);
        EXPECT_EQ(text, c.encoded);
        wek::xmlDecode(text);
        EXPECT_EQ(text, c.plain);
    }
    // xmlEncode leaves quotes as they are, so these two entities do not come from it, and
    // xmlDecode passes them through.
    std::string quoted = "&quot;&apos;";
    EXPECT_EQ(wek::xmlDecode(quoted), "&quot;&apos;");
}

TEST(WekStringUtilsText, NormalizeIPv6Address) {
    struct Case {
        const char* host;
        const char* result;
    };
    // Brackets keep the colons of an IPv6 address apart from the colon before a port. They are
    // added only when the whole text is a valid address, with an optional zone after "%" that must
    // not be empty or hold a slash. A colon or hex letters alone are not enough: "host:0" and
    // "cafe" stay, and so does "::1::2" with its two "::".
    const Case cases[] = {
        {"::1", "[::1]"},
        {"fe80::1", "[fe80::1]"},
        {"2001:db8::8a2e:370:7334", "[2001:db8::8a2e:370:7334]"},
        {"::ffff:10.0.0.1", "[::ffff:10.0.0.1]"},
        {"fe80::1%eth0", "[fe80::1%eth0]"},
        {"[fe80::1]", "[fe80::1]"},
        {"[::1]:443", "[::1]:443"},
        {"", ""},
        {"10.0.0.1", "10.0.0.1"},
        {"10.0.0.1:443", "10.0.0.1:443"},
        {"server-1", "server-1"},
        {"host.example.com:8443", "host.example.com:8443"},
        // Not IPv6 addresses: left as they are so that the host stays reachable.
        {"my_host", "my_host"},
        {"host:0", "host:0"},
        {"host:080", "host:080"},
        {"fe80::1%", "fe80::1%"},
        {"fe80::1%eth0/x", "fe80::1%eth0/x"},
        {"::1::2", "::1::2"},
        {"cafe", "cafe"},
    };
    for (const Case& c : cases) EXPECT_EQ(wek::normalizeIPv6Address(c.host), c.result) << c.host;
}

// Goes through begin() and end(), so the tests check iteration separately from count() and
// operator[].
std::vector<std::string> tokensOf(const wek::WekStringTokenizer& tokenizer) {
    return std::vector<std::string>(tokenizer.begin(), tokenizer.end());
}

TEST(WekStringTokenizer, KeepsQuotedWordsTogether) {
    using Tokens = std::vector<std::string>;
    struct Case {
        std::string text;
        Tokens tokens;
    };
    // Blanks separate tokens, and runs of them make no empty ones; a tab is an ordinary character.
    // Inside quotes of one kind the other kind is plain text. An empty pair of quotes is kept as
    // it stands, while 'x' loses its quotes.
    const Case cases[] = {
        {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
        {"", {}},
        {"   ", {}},
        {"  one   two  ", {"one", "two"}},
        {"'ab cd", {"ab c"}},  // unclosed: the blank stays and the last character goes
        {"\"it's here\" x", {"it's here", "x"}},
        {"'say \"a b\"' c", {"say \"a b\"", "c"}},
        {"'' \"\" 'x'", {"''", "\"\"", "x"}},
        {"key=\"a b\"", {"key=\"a b\""}},  // only a token that begins with a quote loses them
        {"tab\there x", {"tab\there", "x"}},
        {"'@ !' x", {"@ !", "x"}},  // placeholder characters in the text survive
    };
    for (const Case& c : cases) {
        wek::WekStringTokenizer tokenizer(c.text);
        EXPECT_EQ(tokenizer.count(), c.tokens.size()) << c.text;
        EXPECT_EQ(tokensOf(tokenizer), c.tokens) << c.text;
    }
}

// A text that holds every usual placeholder character still keeps its own characters: the
// apostrophe of "don't" is no blank.
TEST(WekStringTokenizer, PlaceholderNeverComesFromTheText) {
    const std::string every = "@!$%&/()=?+*~-_.:,;<>|";
    // Blanks inside quotes are held by a placeholder character and put back later. If that
    // character also occurred in the text, its own occurrences would turn into blanks, so "don't"
    // would fall out as "don t" if the apostrophe were chosen.
    wek::WekStringTokenizer tokenizer(every + " \"a b\" don't");
    EXPECT_EQ(tokensOf(tokenizer), (std::vector<std::string>{every, "a b", "don't"}));

    std::string allBytes;
    // Holds every byte value except 0, so no character of the text is free to serve as
    // placeholder. The constructor must throw instead of damaging the text, and byte 0 is not used
    // as a way out.
    for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
    EXPECT_THROW(wek::WekStringTokenizer{allBytes}, Poco::InvalidArgumentException);
}

TEST(WekStringTokenizer, IndexAccessAndRange) {
    wek::WekStringTokenizer empty("");
    EXPECT_EQ(empty.count(), 0u);
    // An index past the end throws Poco's RangeException and not std::out_of_range, so callers
    // must catch the Poco type.
    EXPECT_THROW(empty[0], Poco::RangeException);

    wek::WekStringTokenizer tokenizer("a 'b c'");
    // A const reference to the same object selects the const operator[], so the write through the
    // other overload below must be visible here.
    const wek::WekStringTokenizer& readOnly = tokenizer;
    EXPECT_EQ(readOnly[1], "b c");
    tokenizer[0] = "z";
    EXPECT_EQ(readOnly[0], "z");
    EXPECT_THROW(readOnly[2], Poco::RangeException);
}

}  // namespace
