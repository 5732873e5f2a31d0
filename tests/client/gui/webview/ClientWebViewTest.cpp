// Escaping of the values the form scripts put into single-quoted script strings, and where the
// profile's storage directory lies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ClientWebView.h"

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

// Sets an environment variable (or unsets it for an empty optional) and puts back its value at
// the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_saved = old;
        set(value);
    }
    ~ScopedVariable() { set(m_saved); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_saved;
};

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
