// Tests of the control message: serialised form, parsing, typed getters and their failures.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "CapturingChannel.h"
#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/JSON/Array.h"
#include "Poco/Path.h"
#include "Poco/TemporaryFile.h"
#include "RyxCSCom.h"
#include "WekJsonObject.h"
#include "WekMessage.h"

using wek::RyxCSCom;
using wek::WekMessage;

namespace {

// Runs `fn`, expects a plain Poco::Exception with exactly `text`.
template <typename Fn>
void expectThrowsText(Fn fn, const std::string& text) {
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Poco::Exception& e) {
        EXPECT_EQ(e.message(), text);
        EXPECT_EQ(e.code(), 0);
    }
}

bool hasLine(wektest::CapturingChannel& channel, Poco::Message::Priority priority, const std::string& text) {
    for (const auto& line : channel.lines())
        if (line.priority == priority && line.text == text) return true;
    return false;
}

TEST(WekMessageSerialise, CompactWithKeysInByteOrder) {
    WekMessage msg(100);
    EXPECT_EQ(msg.toString(), "{\"type\":100}");
    msg.addField(RyxCSCom::WEK_SVR_CLNT_ID_STR, std::string("abc"));
    EXPECT_EQ(msg.toString(), "{\"ClntID\":\"abc\",\"type\":100}");

    msg.addField("b", -7LL);
    msg.addField("b", 8LL);  // replaces
    msg.addField("a", 5000000000LL);
    msg.addFieldDbl("Z", 2.5);
    msg.addField("_", std::string("q\"\\\b\f\n\r\t\x01\x1f"));
    EXPECT_EQ(
        msg.toString(),
        "{\"ClntID\":\"abc\",\"Z\":2.5,\"_\":\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001F\",\"a\":5000000000,"
        "\"b\":8,\"type\":100}");
}

TEST(WekMessageSerialise, BuiltEscapesSlashAndNonAsciiParsedKeepsThem) {
    WekMessage built(1);
    const std::string text = "a/\xC3\xA9\x7F\xF0\x9F\x98\x80";  // a / é DEL U+1F600
    built.addField("s", text);
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    array->add(std::string("/\xC3\xA9"));
    built.addArray("l", array);
    const std::string escaped =
        "{\"l\":[\"\\/\\u00E9\"],\"s\":\"a\\/\\u00E9\\u007F\\uD83D\\uDE00\",\"type\":1}";
    EXPECT_EQ(built.toString(), escaped);

    // The escaped text parses back to the same bytes, which a parsed message writes unchanged.
    WekMessage parsed(escaped);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.getStringValue("s"), text);
    EXPECT_EQ(parsed.toString(), "{\"l\":[\"/\xC3\xA9\"],\"s\":\"" + text + "\",\"type\":1}");
}

TEST(WekMessageSerialise, CopiesShareTheObjectAndArraysAreShared) {
    WekMessage a(2);
    WekMessage b = a;
    b.addField("k", 1LL);
    EXPECT_EQ(a.toString(), "{\"k\":1,\"type\":2}");

    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    a.addArray("l", array);
    array->add(3);
    EXPECT_EQ(b.toString(), "{\"k\":1,\"l\":[3],\"type\":2}");
}

TEST(WekMessageParse, InvalidTextsGiveAnInvalidMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Can't parse message unexpected end of text, 0 bytes"},
        {"[1,2]", nullptr},  // not an object: the library's cast message, without the text
        {"{\"type\":100", nullptr},
        {"{\"type\":1}{\"type\":2}", "Can't parse message Excess characters found after JSON end., 20 bytes"},
        {"42", nullptr},
    };
    for (const auto& c : cases) {
        wektest::ScopedCaptureLogger capture;
        WekMessage msg{std::string(c.first)};
        EXPECT_FALSE(msg.isValid()) << c.first;
        EXPECT_TRUE(msg.getRoot().isNull()) << c.first;
        EXPECT_TRUE(capture.channel().contains("Can't parse message ")) << c.first;
        if (c.second) {
            EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_WARNING, c.second)) << c.first;
        }

        EXPECT_THROW(msg.isNull("k"), Poco::NullPointerException);
        EXPECT_THROW(msg.toString(), Poco::NullPointerException);
        EXPECT_THROW(msg.getTickValue("k"), Poco::NullPointerException);
        capture.channel().clear();
        EXPECT_EQ(msg.getStringValue("k"), "");
        EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_ERROR,
                            "Can't retrieve string value of 'k' received 'Exception'"));
        expectThrowsText([&] { msg.getIntValue("k"); }, "Can't retrieve value of 'k'");
        EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_ERROR,
                            "Can't retrieve value of 'k', message empty"));
        expectThrowsText([&] { msg.getMsgType(); }, "Can't retrieve value of 'WEK_MSG_TYPE'");
        EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_ERROR,
                            "Can't retrieve message type, message empty"));
        expectThrowsText([&] { msg.getIntBoolValue("k"); }, "Can't retrieve boolean value of 'k'");
    }
}

TEST(WekMessageParse, TheWarningNeverQuotesTheText) {
    // Received texts carry clipboard contents: a broken one is described by its length only.
    for (const char* text : {"{\"type\":120,\"Text\":\"secret-clip", "{\"Text\":\"secret-clip\"}x"}) {
        wektest::ScopedCaptureLogger capture;
        WekMessage msg{std::string(text)};
        EXPECT_FALSE(msg.isValid());
        EXPECT_TRUE(capture.channel().contains("Can't parse message ")) << text;
        EXPECT_FALSE(capture.channel().contains("secret")) << text;
    }
}

TEST(WekMessageParse, FailedParseKeepsThePreviousRoot) {
    wektest::ScopedCaptureLogger capture;
    WekMessage msg(std::string("{\"type\":7}"));
    ASSERT_TRUE(msg.isValid());
    EXPECT_FALSE(msg.parse("[]"));
    EXPECT_EQ(msg.getMsgType(), 7);
}

TEST(WekMessageGet, TypedGettersTable) {
    wektest::ScopedCaptureLogger capture;
    WekMessage msg(std::string(
        "{\"type\":122,\"num\":12,\"numText\":\"12\",\"x\":\"x\",\"big\":5000000000,\"one\":1,\"zero\":0,"
        "\"two\":2,\"minus\":-1,\"comma\":\"2,25\",\"three\":3,\"dbl\":1.5,\"nul\":null,\"t\":true}"));
    ASSERT_TRUE(msg.isValid());
    EXPECT_EQ(msg.getMsgType(), 122);

    const std::pair<const char*, int> ints[] = {{"num", 12}, {"numText", 12}, {"minus", -1}, {"t", 1}};
    for (const auto& c : ints) EXPECT_EQ(msg.getIntValue(c.first), c.second) << c.first;
    for (const char* key : {"x", "big", "missing", "nul"}) {
        capture.channel().clear();
        expectThrowsText([&] { msg.getIntValue(key); },
                         std::string("Can't retrieve integer value of '") + key + "'");
        EXPECT_TRUE(
            hasLine(capture.channel(), Poco::Message::PRIO_ERROR,
                    std::string("Can't retrieve integer value of '") + key + "' received 'Exception'"));
    }
    EXPECT_EQ(msg.getTickValue("big"), 5000000000LL);
    EXPECT_EQ(msg.getTickValue("numText"), 12);

    const std::pair<const char*, bool> bools[] = {
        {"one", true}, {"zero", false}, {"two", false}, {"minus", false}};
    for (const auto& c : bools) EXPECT_EQ(msg.getIntBoolValue(c.first), c.second) << c.first;
    capture.channel().clear();
    expectThrowsText([&] { msg.getIntBoolValue("missing"); }, "Can't retrieve boolean value of 'missing'");
    EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_DEBUG,
                        "Can't retrieve boolean value of 'missing' received 'Exception'"));

    const std::pair<const char*, double> doubles[] = {
        {"comma", 2.25}, {"three", 3.0}, {"dbl", 1.5}, {"x", 0.0}};
    for (const auto& c : doubles) EXPECT_DOUBLE_EQ(msg.getDoubleValue(c.first), c.second) << c.first;
    expectThrowsText([&] { msg.getDoubleValue("nul"); }, "Can't retrieve double value of 'nul'");

    EXPECT_EQ(msg.getStringValue("num"), "12");
    EXPECT_EQ(msg.getStringValue("x"), "x");
}

// The GUI toolkit sets LC_NUMERIC from the user's environment; a German locale reads "2,5" with
// strtod. The locale is compiled into a temporary directory, so the test needs no installed one.
TEST(WekMessageGet, DoubleIgnoresTheProcessNumberLocale) {
    Poco::TemporaryFile dir;
    Poco::File(dir.path()).createDirectories();
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ::unsetenv("LOCPATH");
    if (previous == nullptr) GTEST_SKIP() << "de_DE locale not loadable";
    const std::string text = std::string("{\"dot\":\"2.25\",\"comma\":\"2,25\",\"num\":0.5,\"type\":1}");
    WekMessage msg{text};
    const double dot = msg.getDoubleValue("dot");
    const double comma = msg.getDoubleValue("comma");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(dot, 2.25);
    EXPECT_DOUBLE_EQ(comma, 2.25);
}

TEST(WekMessageGet, MissingOrNonIntegerTypeFails) {
    wektest::ScopedCaptureLogger capture;
    for (const char* text : {"{\"k\":1}", "{\"type\":\"abc\"}", "{\"type\":null}"}) {
        WekMessage msg{std::string(text)};
        ASSERT_TRUE(msg.isValid()) << text;
        capture.channel().clear();
        expectThrowsText([&] { msg.getMsgType(); }, "Can't retrieve integer value of 'WEK_MSG_TYPE'");
        EXPECT_TRUE(hasLine(capture.channel(), Poco::Message::PRIO_ERROR,
                            "Can't retrieve integer value of 'WEK_MSG_TYPE' received 'Exception'"))
            << text;
    }
    // A number without a name is still a valid message.
    EXPECT_EQ(WekMessage(std::string("{\"type\":99999}")).getMsgType(), 99999);
}

TEST(WekMessageGet, NullAbsentAndPresentKeys) {
    WekMessage msg(std::string("{\"type\":1,\"k\":null,\"v\":\"s\"}"));
    const struct {
        const char* key;
        bool isNull, isNotNull, has;
    } cases[] = {{"k", true, false, true}, {"v", false, true, true}, {"absent", true, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(msg.isNull(c.key), c.isNull) << c.key;
        EXPECT_EQ(msg.isNotNull(c.key), c.isNotNull) << c.key;
        EXPECT_EQ(msg.has(c.key), c.has) << c.key;
    }
    EXPECT_TRUE(msg.getVar("absent").isEmpty());
    EXPECT_EQ(msg.getVar("v").convert<std::string>(), "s");
}

}  // namespace

namespace {

// The JSON object reader: the held object itself (shared, not copied); any other kind of value
// and the empty value fail with the library's exception types and texts.
TEST(WekJsonObject, ObjectOrTheNamedFailure) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set("a", 1);
    const Poco::JSON::Object::Ptr read = wek::extractJsonObjectPtr(Poco::Dynamic::Var(object));
    EXPECT_EQ(read.get(), object.get());

    struct Case {
        const char* name;
        Poco::Dynamic::Var value;
    };
    const Case wrongKinds[] = {
        {"array", Poco::Dynamic::Var(Poco::JSON::Array::Ptr(new Poco::JSON::Array))},
        {"text", Poco::Dynamic::Var(std::string("{\"a\":1}"))},
        {"number", Poco::Dynamic::Var(7)},
    };
    for (const Case& c : wrongKinds) {
        try {
            wek::extractJsonObjectPtr(c.value);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Poco::BadCastException& e) {
            EXPECT_EQ(e.message().rfind("Can not convert ", 0), 0u) << c.name << ": " << e.message();
            EXPECT_NE(e.message().find(" to "), std::string::npos) << c.name;
            EXPECT_EQ(e.message().back(), '.') << c.name;
        }
    }
    try {
        wek::extractJsonObjectPtr(Poco::Dynamic::Var());
        ADD_FAILURE() << "empty value: no exception";
    } catch (const Poco::InvalidAccessException& e) {
        EXPECT_EQ(e.message(), "Can not extract empty value.");
    }
}

}  // namespace
