// ValueContainerException.h
//
// Thrown by ValueContainer when it holds too few values for a request.

#ifndef WEK_VALUECONTAINEREXCEPTION_H
#define WEK_VALUECONTAINEREXCEPTION_H

#include <exception>
#include <string>
#include <utility>

namespace wek {

class ValueContainerException : public std::exception {
public:
    explicit ValueContainerException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace wek

#endif  // WEK_VALUECONTAINEREXCEPTION_H
