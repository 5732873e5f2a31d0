// Escaping of the values the form scripts put into single-quoted script strings.

#include <gtest/gtest.h>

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

}  // namespace
