// Escaping of the values the form scripts put into single-quoted script strings, and where the
// profile's storage directory lies.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ClientWebView.h"
#include "ScopedVariable.h"

namespace {

TEST(EscapeSingleQuoteTest, QuotesAndBackslashesGetABackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a'b", "a\\'b"},
        {"a\\b", "a\\\\b"},
        {"\\'", "\\\\\\'"},
        {"\"double\" stays", "\"double\" stays"},
        {"\xc3\xa9t\xc3\xa9'", "\xc3\xa9t\xc3\xa9\\'"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeSingleQuote(c.first), c.second) << c.first;
}

using wektest::ScopedVariable;

TEST(StorageDirectoryTest, JoinsTheDataDirectoryAndItsOwnNameWithOneSeparator) {
    const ScopedVariable home("HOME", std::string("/home/ann"));
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::string("/x/data"), "/x/data/velmora-client"},
        {std::string("/x/data/"), "/x/data/velmora-client"},
        {std::string("/"), "/velmora-client"},
        // Unset, empty or relative: the default below the home directory.
        {std::nullopt, "/home/ann/.local/share/velmora-client"},
        {std::string(""), "/home/ann/.local/share/velmora-client"},
        {std::string("data"), "/home/ann/.local/share/velmora-client"},
    };
    for (const auto& c : cases) {
        const ScopedVariable dataHome("XDG_DATA_HOME", c.first);
        EXPECT_EQ(ClientWebView::storageDirectory(), c.second) << c.first.value_or("(unset)");
    }
}

}  // namespace
