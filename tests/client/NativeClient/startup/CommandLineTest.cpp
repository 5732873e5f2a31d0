// CommandLineTest.cpp
//
// The command line in process: options and server URIs as tables, the link parameters that are
// refused, and the exits of a second value.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandLineExit.h"
#include "CommandLineValues.h"
#include "CommandLineVersion.h"
#include "DummyPocoApp.h"
#include "Poco/Exception.h"
#include "Poco/Util/OptionException.h"

namespace {

using wek::CommandLineValues;
using wek::DummyPocoApp;

// Runs the arguments (after the program path) through a fresh application object.
struct Parsed {
    CommandLineValues values;
    std::string err;
};

Parsed parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    std::ostringstream err;
    DummyPocoApp app(parsed.values, err);
    std::vector<std::string> args{"/opt/velmora/bin/velmora-client"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    app.runWithArguments(args);
    parsed.err = err.str();
    return parsed;
}

struct UriCase {
    std::vector<std::string> args;
    std::string serverURI;
    std::string user;
    std::string err;  // a text standard error must hold ("" for none at all)
};

TEST(CommandLineTest, ServerURIsBecomeTheConnectURL) {
    const UriCase cases[] = {
        {{"vlm://h:8443/p?secure=false&user=bob"}, "http://h:8443/p", "bob", ""},
        {{"vlm://h/p?secure=TRUE"}, "https://h/p", "", ""},
        {{"VLM://h/"}, "https://h/", "", ""},
        {{"vlm://h:443/x?secure=true#frag"}, "https://h/x#frag", "", ""},
        {{"https://h:9443/a?b=c&d=e"}, "https://h:9443/a?b=c&d=e", "", ""},
        {{"-s", "http://h/"}, "http://h/", "", ""},
        {{"vlm://h/?user=a+b%21"}, "https://h/", "a b!", ""},
        {{"vlm://h/?password=x"},
         "https://h/",
         "",
         "Setting 'password' with the URI is not currently supported.  Ignoring."},
        {{"vlm://h/?ignoreSSLError=true"},
         "https://h/",
         "",
         "Setting 'ignoreSSLError' with the URI is not currently supported.  Ignoring."},
        {{"vlm://h/?writeConfig=/tmp/x"},
         "https://h/",
         "",
         "Setting 'writeConfig' with the URI is not currently supported.  Ignoring."},
        {{"vlm://h/?frobnicate=1"}, "https://h/", "", "Ignoring unrecognized 'frobnicate' argument."},
        {{"vlm://h/", "second"}, "https://h/", "", ""},
        // Links the URI parser refuses give no server URI at all ("" below): a malformed one (a port
        // out of range or 0 never becomes the default port), and one without a host whose path,
        // written out after the scheme, would name the host "h".
        {{"vlm://h:99999999/"}, "", "", ""},
        {{"vlm://h:65536/"}, "", "", ""},
        {{"vlm://h:0/?secure=false"}, "", "", ""},
        {{"vlm:////h/"}, "", "", ""},
        {{"vlm:////h:8443/p?secure=false&user=bob"}, "", "", ""},
    };
    for (const UriCase& c : cases) {
        const Parsed p = parse(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(!c.serverURI.empty(), p.values.serverURIGiven);
        EXPECT_EQ(c.serverURI, p.values.serverURI);
        EXPECT_EQ(c.user, p.values.user);
        if (c.err.empty())
            EXPECT_EQ("", p.err);
        else
            EXPECT_NE(std::string::npos, p.err.find(c.err)) << p.err;
    }
}

TEST(CommandLineTest, LinkCannotSetPasswordOrCertificateChecks) {
    const Parsed p =
        parse({"vlm://h/?password=secret&ignoreSSLError=true&logFile=/tmp/l&writeFullConfig=/tmp/w"});
    EXPECT_FALSE(p.values.passwordGiven);
    EXPECT_EQ("", p.values.password);
    EXPECT_FALSE(p.values.ignoreSSLErrorGiven);
    EXPECT_EQ("", p.values.logFile);
    EXPECT_FALSE(p.values.writeFullConfig);
    EXPECT_EQ(std::string::npos, p.err.find("secret"));
}

TEST(CommandLineTest, LinkParametersActAsOptions) {
    const Parsed p = parse({"vlm://h/?setEncodingSpec=6,6,8&persistentStorage=false&kiosk=no&vhProxy="});
    EXPECT_TRUE(p.values.encodingSpecGiven);
    EXPECT_EQ("6,6,8", p.values.encodingSpec);
    EXPECT_TRUE(p.values.persistentStorageGiven);
    EXPECT_FALSE(p.values.persistentStorage);
    EXPECT_TRUE(p.values.kiosk);
    EXPECT_EQ("auto", p.values.vhProxy);
}

TEST(CommandLineTest, OptionsStoreTheirValues) {
    Parsed p =
        parse({"-S", "--nativeDecodingEnabled", "--hwColorConversion=false", "-ifalse", "--LOGLEVEL=debug",
               "--openGLRenderMode", "quads", "--components-debug=NET,VH", "-j", "-o", "-uann", "-p", "pw"});
    EXPECT_TRUE(p.values.persistentStorageGiven && p.values.persistentStorage);
    EXPECT_TRUE(p.values.nativeDecodingGiven && p.values.nativeDecoding);
    EXPECT_TRUE(p.values.hwColorConversionGiven);
    EXPECT_FALSE(p.values.hwColorConversion);
    EXPECT_TRUE(p.values.ignoreSSLErrorGiven);
    EXPECT_FALSE(p.values.ignoreSSLError);
    EXPECT_EQ("debug", p.values.logLevel);
    EXPECT_EQ("quads", p.values.renderMode);
    EXPECT_EQ("NET,VH", p.values.debugCompTags);
    EXPECT_TRUE(p.values.logJavaScript && p.values.runOpenGLTest);
    EXPECT_EQ("ann", p.values.user);
    EXPECT_EQ("pw", p.values.password);
    EXPECT_FALSE(p.values.serverURIGiven);

    p = parse({"--runDecoderTest"});
    EXPECT_NE(std::string::npos, p.err.find("Ignoring unrecognized 'runDecoderTest' argument.")) << p.err;
}

TEST(CommandLineTest, ConfigurationFileToWrite) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {{"--writeConfig"}, ""},
        {{"--writeConfig=/tmp/a.xml"}, "/tmp/a.xml"},
        {{"--writeConfig=/tmp/a.xml", "--writeFullConfig"}, "/tmp/a.xml"},
        {{"--writeConfig=/tmp/a.xml", "--writeFullConfig=/tmp/b.xml"}, "/tmp/b.xml"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_TRUE(p.values.writeConfig);
        EXPECT_EQ(c.file, p.values.configFileName);
    }
}

TEST(CommandLineTest, SecondValuesAndBadSecureEndWithMinusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"--server", "x", "y"}, "Aborting.  Only one server URI argument is allowed at a time"},
        {{"-u", "a", "vlm://h/?user=b"}, "Aborting.  Only one username argument is allowed at a time"},
        {{"vlm://h/?user=a&user=b"}, "Aborting.  Only one username argument is allowed at a time"},
        {{"vlm://h/?secure=yes"}, "Aborting.  URI's 'secure' argument must be 'true' or 'false'."},
    };
    for (const Case& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << c.text;
        } catch (const wek::CommandLineExit& e) {
            EXPECT_EQ(-2, e.code());
            EXPECT_EQ(c.text, e.what());
        }
    }
}

TEST(CommandLineTest, OptionErrorsThrow) {
    const std::vector<std::vector<std::string>> cases = {
        {"--vers"}, {"--bogus"}, {"-u", "a", "-u", "b"}, {"--logLevel"}, {"--kiosk=yes"}};
    for (const auto& args : cases) {
        EXPECT_THROW(parse(args), Poco::Util::OptionException) << args.front();
    }
    // A "server" option that is no URI takes the option-error path as well.
    EXPECT_THROW(parse({"--server=http://h:99999999/"}), Poco::Exception);
    EXPECT_THROW(parse({"--server=vlm:////h/"}), Poco::Exception);
    EXPECT_NO_THROW(parse({"--version"}));
}

// The refusal of a port that is not plain names the port (the start-up's option error line and,
// for a positional URI, the framework's line show it), except in a text with an "@": there the
// reader's port may be the first piece of a password that holds a "/", "?" or "#".
TEST(CommandLineTest, RefusedPortIsNamedOnlyWhereItCanBeNoPassword) {
    struct Case {
        const char* text;
        const char* named;  // "" when the port must not be named
    };
    const Case cases[] = {
        {"vlm://127.0.0.1:+5/", "+5"},
        {"https://127.0.0.1:1,2/", "1,2"},
        {"127.0.0.1:+5", "+5"},
        {"https://alice:Pw0/rd9x@127.0.0.1:12/", ""},
        {"https://alice:Pw0?rd9x@127.0.0.1:12/", ""},
        {"vlm://alice:Pw0#rd9x@127.0.0.1:12/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string shown;
        try {
            parse({"-s", c.text});
            ADD_FAILURE() << "not refused";
        } catch (const Poco::Exception& e) {
            shown = e.displayText();
        }
        EXPECT_NE(shown.find("bad or invalid port number"), std::string::npos) << shown;
        if (*c.named) {
            EXPECT_NE(shown.find(std::string("number: ") + c.named), std::string::npos) << shown;
        } else {
            for (const char* piece : {"Pw0", "rd9x"})
                EXPECT_EQ(shown.find(piece), std::string::npos) << shown;
        }
        EXPECT_FALSE(parse({c.text}).values.serverURIGiven);
    }
}

TEST(CommandLineTest, VersionTexts) {
    EXPECT_EQ("Velmora Client (x64), version 16.0.0-ae64b968", wek::helpHeadline("Velmora Client"));
    EXPECT_EQ("16.0.0.0", wek::fullVersion());
    const std::string ext = wek::extendedVersionText();
    EXPECT_EQ(0u, ext.find("Version: 16.0.0.0, build on 'Linux")) << ext;
    EXPECT_NE(std::string::npos, ext.find("'\nOS: Linux")) << ext;
}

}  // namespace
