// CommandLineExit.h
//
// Thrown while the command line is processed when the process must end: a second server URI,
// user or password, or a bad "secure" value of a link (code -2). The text is what standard
// error shows. The start-up catches it, writes the text and ends the process with the code.

#ifndef WEK_COMMANDLINEEXIT_H
#define WEK_COMMANDLINEEXIT_H

#include <stdexcept>
#include <string>

namespace wek {

class CommandLineExit : public std::runtime_error {
public:
    // The exit code of a refused value.
    static constexpr int kRefusedValue = -2;

    CommandLineExit(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

}  // namespace wek

#endif  // WEK_COMMANDLINEEXIT_H
