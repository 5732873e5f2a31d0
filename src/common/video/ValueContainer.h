// ValueContainer.h
//
// A fixed-capacity ring buffer of the newest values (int or double), with averages over them.

#ifndef WEK_VALUECONTAINER_H
#define WEK_VALUECONTAINER_H

#include <cstddef>
#include <string>
#include <vector>

#include "ValueContainerException.h"

namespace wek {

template <class T>
class ValueContainer {
public:
    explicit ValueContainer(std::size_t capacity) : m_values(capacity) {}

    // Stores a value as the newest; the oldest drops out once `capacity` values are held. A
    // container of capacity 0 keeps nothing.
    void add(T value) {
        if (m_values.empty()) return;
        m_position = m_position == 0 ? m_values.size() - 1 : m_position - 1;
        m_values[m_position] = value;
        if (m_count < m_values.size()) ++m_count;
    }

    // Entry i, 0 being the newest (i wraps around the values held). Throws
    // ValueContainerException "Not enough entries present to retrieve value @ <i>" when empty.
    T get(std::size_t i) const {
        if (m_count == 0)
            throw ValueContainerException("Not enough entries present to retrieve value @ " +
                                          std::to_string(i));
        return m_values[(i % m_count + m_position) % m_values.size()];
    }

    // Average of the newest n values (all when n is negative or not below the count), skipping
    // negative values when asked. Throws ValueContainerException "Not enough entries present"
    // when empty and "Not enough positive values in interval" when no value is left.
    double average(int n = -1, bool skipNegative = false) const {
        if (m_count == 0) throw ValueContainerException("Not enough entries present");
        const std::size_t used =
            (n < 0 || static_cast<std::size_t>(n) >= m_count) ? m_count : static_cast<std::size_t>(n);
        double sum = 0;
        std::size_t counted = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const T value = get(i);
            if (skipNegative && value < 0) continue;
            sum += value;
            ++counted;
        }
        if (counted == 0) throw ValueContainerException("Not enough positive values in interval");
        return sum / static_cast<double>(counted);
    }

    void clear() {
        m_count = 0;
        m_position = 0;
    }
    std::size_t count() const { return m_count; }
    std::size_t capacity() const { return m_values.size(); }

private:
    std::vector<T> m_values;
    std::size_t m_count = 0;
    std::size_t m_position = 0;  // index of the newest value
};

}  // namespace wek

#endif  // WEK_VALUECONTAINER_H
