// TunnelHoldWindow.h
//
// Time counted over a sliding window: how long, within the last windowMs, something lasted. A
// port tunnel keeps one per local connection for the time that connection's waiting bytes held
// back the reading of the peer while other connections waited for theirs; a connection that reads
// on, only more slowly than its bytes come, breaks the hold with each small read, so a clock that
// starts again at every break would never reach its limit, and the window does:
//
//     TunnelHoldWindow held(4000);
//     held.add(from, to);                          // microsecond times, from <= to
//     if (held.within(now) > 3000 * 1000) ...      // more than 3 s of the last 4 s
//
// The window is kept in kSlots slots of windowMs / kSlots each: within() counts the slots that
// lie inside the window, the oldest slot whole, so it may count up to one slot more than lies
// exactly inside (a tenth of a second with the tunnel's 4 s). Times are a steady clock's
// microseconds; a time before the last one added counts nothing.
//
// Memory: two small fixed arrays. Not thread-safe (one tunnel thread). Never throws, never logs.

#ifndef WEK_TUNNELHOLDWINDOW_H
#define WEK_TUNNELHOLDWINDOW_H

#include <array>
#include <cstdint>

namespace wek {

class TunnelHoldWindow {
public:
    // Slots of the window: fine enough that the window slides smoothly, few enough to sum each pass.
    static constexpr int kSlots = 40;

    // A window of `windowMs` (at least kSlots ms; less is taken as kSlots ms), nothing counted.
    explicit TunnelHoldWindow(int windowMs);

    // Counts the time from `fromUs` to `toUs` (nothing when toUs <= fromUs).
    void add(std::int64_t fromUs, std::int64_t toUs);
    // The time counted within the window that ends at `nowUs`, in microseconds.
    std::int64_t within(std::int64_t nowUs) const;
    // Forgets everything counted.
    void clear();

    std::int64_t windowUs() const { return m_slotUs * kSlots; }

private:
    std::int64_t m_slotUs;
    // Per slot: the slot number (time / m_slotUs) it holds, and the microseconds counted in it.
    std::array<std::int64_t, kSlots> m_number{};
    std::array<std::int64_t, kSlots> m_counted{};
};

}  // namespace wek

#endif  // WEK_TUNNELHOLDWINDOW_H
