// TunnelHoldWindow.cpp

#include "TunnelHoldWindow.h"

#include <algorithm>

namespace wek {

// A 4000 ms window gives slots of 100,000 us. The lower bound keeps a slot at 1000 us or more, so
// the divisions by m_slotUs never meet zero.
TunnelHoldWindow::TunnelHoldWindow(int windowMs)
    : m_slotUs(std::max<std::int64_t>(windowMs, kSlots) * 1000 / kSlots) {
    clear();
}

void TunnelHoldWindow::add(std::int64_t fromUs, std::int64_t toUs) {
    // Only the part inside a window ending at `toUs` can ever be counted.
    fromUs = std::max(fromUs, toUs - windowUs());
    // Splits the span at slot borders: with 100,000 us slots, 250,000 to 420,000 adds 50,000,
    // 100,000 and 20,000.
    while (fromUs < toUs) {
        const std::int64_t number = fromUs / m_slotUs;
        const std::int64_t slotEnd = (number + 1) * m_slotUs;
        const std::int64_t part = std::min(toUs, slotEnd) - fromUs;
        const std::size_t i = static_cast<std::size_t>(number % kSlots);
        // Slot numbers 5 and 45 share index 5; a different number means old time, dropped before
        // counting.
        if (m_number[i] != number) {
            m_number[i] = number;
            m_counted[i] = 0;
        }
        m_counted[i] += part;
        fromUs += part;
    }
}

std::int64_t TunnelHoldWindow::within(std::int64_t nowUs) const {
    const std::int64_t last = nowUs / m_slotUs;
    std::int64_t sum = 0;
    // Outdated slots are not erased, only skipped by their number.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSlots); ++i)
        if (m_number[i] > last - kSlots && m_number[i] <= last) sum += m_counted[i];
    return sum;
}

void TunnelHoldWindow::clear() {
    m_number.fill(-1);
    m_counted.fill(0);
}

}  // namespace wek
