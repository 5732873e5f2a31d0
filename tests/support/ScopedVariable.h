// ScopedVariable.h
//
// Sets an environment variable (or unsets it for an empty optional) and puts back its earlier
// value (or its absence) when the scope ends. Not thread-safe: for tests that run no other thread
// reading the environment meanwhile.

#ifndef VELMORA_TEST_SCOPEDVARIABLE_H
#define VELMORA_TEST_SCOPEDVARIABLE_H

#include <stdlib.h>

#include <optional>
#include <string>

namespace wektest {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = ::getenv(name)) m_saved = old;
        set(value);
    }
    ~ScopedVariable() { set(m_saved); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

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

}  // namespace wektest

#endif  // VELMORA_TEST_SCOPEDVARIABLE_H
