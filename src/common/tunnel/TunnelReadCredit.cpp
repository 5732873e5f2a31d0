// TunnelReadCredit.cpp

#include "TunnelReadCredit.h"

#include <algorithm>

namespace wek {

TunnelReadCredit::TunnelReadCredit(std::size_t connectionAhead, std::size_t totalAhead,
                                   std::size_t stepBudget)
    : m_connectionAhead(connectionAhead), m_totalAhead(totalAhead), m_stepBudget(stepBudget) {}

void TunnelReadCredit::queued(std::size_t n) {
    m_heldBytes += n;
}

void TunnelReadCredit::dropped(std::size_t n) {
    m_heldBytes -= std::min(m_heldBytes, n);
}

void TunnelReadCredit::taken(Account& account, std::size_t n, bool fromQueue) {
    if (fromQueue) m_heldBytes -= std::min(m_heldBytes, n);
    if (account.closed) return;
    account.taken += n;
    if (account.taken <= account.credited) {
        // Paid for already by the program's reads: the read-ahead is repaid.
        m_ahead -= std::min<std::uint64_t>(m_ahead, n);
        return;
    }
    const std::uint64_t fresh = account.taken - account.credited;
    m_ahead -= std::min<std::uint64_t>(m_ahead, n - fresh);
    account.credited = account.taken;
    // What closed connections left unpaid is repaid first.
    const std::uint64_t repaid = std::min(m_orphaned, fresh);
    m_orphaned -= repaid;
    m_ahead -= std::min(m_ahead, repaid);
    grant(fresh - repaid);
}

bool TunnelReadCredit::looked(Account& account, long long readSoFar) {
    if (account.closed || readSoFar < 0) return false;
    const std::uint64_t read = std::min<std::uint64_t>(static_cast<std::uint64_t>(readSoFar), account.taken);
    const bool progress = account.read >= 0 && static_cast<long long>(read) > account.read;
    if (account.read < 0 || static_cast<long long>(read) > account.read)
        account.read = static_cast<long long>(read);
    const std::uint64_t pipe = account.taken - static_cast<std::uint64_t>(account.read);
    account.fullest = std::max(account.fullest, pipe);
    if (!m_held) return progress;
    // The socket will take again what the program read out of its pipe since it was fullest.
    std::uint64_t mark = static_cast<std::uint64_t>(account.read) + account.fullest;
    mark = std::min<std::uint64_t>(mark, account.taken + m_connectionAhead);
    if (mark <= account.credited) return progress;
    const std::uint64_t room = m_totalAhead - std::min<std::uint64_t>(m_totalAhead, m_ahead);
    const std::uint64_t rise = std::min(mark - account.credited, room);
    account.credited += rise;
    m_ahead += rise;
    grant(rise);
    return progress;
}

void TunnelReadCredit::closed(Account& account) {
    if (account.closed) return;
    account.closed = true;
    // Its read-ahead is never repaid by its own takes: it stays counted until the hold ends.
    m_orphaned += account.credited - account.taken;
}

void TunnelReadCredit::setHeld(bool held) {
    if (held == m_held) return;
    m_held = held;
    m_credit = 0;
    if (!held) {
        // Read freely, the peer fills the queues only up to their bounds before it is held back
        // again: what closed connections left unpaid no longer counts.
        m_ahead -= std::min(m_ahead, m_orphaned);
        m_orphaned = 0;
        m_stepsUsed = 0;
    }
}

std::uint64_t TunnelReadCredit::stepAhead(std::uint64_t bytes) {
    if (!m_held) return 0;
    const std::uint64_t step =
        std::min<std::uint64_t>(bytes, m_stepBudget - std::min<std::uint64_t>(m_stepBudget, m_stepsUsed));
    m_stepsUsed += step;
    // Not the programs' pace: not counted in granted().
    m_credit += step;
    return step;
}

std::uint64_t TunnelReadCredit::readLimit() const {
    return m_held ? m_credit : ~std::uint64_t(0);
}

void TunnelReadCredit::peerRead(std::uint64_t bytes) {
    if (m_held) m_credit -= std::min(m_credit, bytes);
}

void TunnelReadCredit::grant(std::uint64_t amount) {
    if (!m_held) return;
    m_credit += amount;
    m_granted += amount;
}

}  // namespace wek
