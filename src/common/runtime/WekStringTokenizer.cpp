// WekStringTokenizer.cpp

#include "WekStringTokenizer.h"

#include <algorithm>

namespace wek {

namespace {

// Candidates, in order, for the character that stands in for a quoted blank while the text is
// split; the first one absent from the text is taken.
const char PLACEHOLDERS[] = "@!\"$%&/()=?+*~'-_.:,;<>|";
// Taken when every candidate occurs in the text.
const char LAST_RESORT_PLACEHOLDER = '\'';

// A quoted token shorter than this keeps its quotes.
const std::size_t MIN_QUOTED_TOKEN = 3;

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

char choosePlaceholder(const std::string& text) {
    for (const char* candidate = PLACEHOLDERS; *candidate != '\0'; ++candidate)
        if (text.find(*candidate) == std::string::npos) return *candidate;
    return LAST_RESORT_PLACEHOLDER;
}

}  // namespace

WekStringTokenizer::WekStringTokenizer(const std::string& text) {
    const char placeholder = choosePlaceholder(text);
    std::string masked(text);
    char closing = '\0';  // '\0': outside a quotation
    for (char& c : masked) {
        if (closing == '\0') {
            if (isQuote(c)) closing = c;
        } else if (c == closing) {
            closing = '\0';
        } else if (c == ' ') {
            c = placeholder;
        }
    }
    m_tokenizer.reset(new Poco::StringTokenizer(
        masked, " ", Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM));
    for (std::size_t i = 0; i < m_tokenizer->count(); ++i) {
        std::string& token = (*m_tokenizer)[i];
        std::replace(token.begin(), token.end(), placeholder, ' ');
        if (token.size() >= MIN_QUOTED_TOKEN && isQuote(token.front()))
            token = token.substr(1, token.size() - 2);
    }
}

WekStringTokenizer::~WekStringTokenizer() = default;

std::size_t WekStringTokenizer::count() const {
    return m_tokenizer->count();
}

WekStringTokenizer::Iterator WekStringTokenizer::begin() const {
    return m_tokenizer->begin();
}

WekStringTokenizer::Iterator WekStringTokenizer::end() const {
    return m_tokenizer->end();
}

const std::string& WekStringTokenizer::operator[](std::size_t index) const {
    const Poco::StringTokenizer& tokens = *m_tokenizer;
    return tokens[index];
}

std::string& WekStringTokenizer::operator[](std::size_t index) {
    return (*m_tokenizer)[index];
}

}  // namespace wek
