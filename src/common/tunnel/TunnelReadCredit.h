// TunnelReadCredit.h
//
// The accounting behind a held-back tunnel peer: the bytes from the peer that wait for the local
// programs ("held"), what each connection's socket took and its program read, the read-ahead a
// program's reads earn while its socket takes nothing, and the credit by which the peer may be
// read while it is held back. No sockets: the tunnel tells it what happened, and asks it how far
// the peer may be read. TunnelHoldRules decides when the peer is held back.
//
//     TunnelReadCredit credit(kMaxReadAhead, kMaxReadAheadTotal);
//     TunnelReadCredit::Account account;          // one a connection, kept in its record
//     credit.queued(n);                           // n bytes from the peer wait for a program
//     credit.taken(account, n, fromQueue);        // its socket took n bytes
//     credit.looked(account, readSoFar);          // its program has read readSoFar bytes in all
//     credit.setHeld(true);                       // the peer is held back from now on
//     ... read the peer by at most credit.readLimit() bytes, then credit.peerRead(bytes) ...
//
// How a connection earns credit. Its bytes form one stream; `credited` marks how far into that
// stream the peer was let on for it. A byte its socket takes moves the mark to it (credit, once);
// a byte below the mark was paid for already (a read-ahead, repaid). Its program's reads earn a
// read-ahead: the kernel reopens a shut window to our socket only once a good share of the
// program's receive buffer is free, so a program may read for a long while with its socket
// taking nothing. What lies between our socket and the program (taken less read) at its fullest
// is what that pipe holds; whatever the program read out of it since it was fullest, the socket
// will take again, and while the peer is held back the mark may run ahead by that much, never
// more than `connectionAhead` past what the socket took. Reads of bytes whose takes were credited already
// earn nothing: a program that reads fast keeps its pipe as full as it was, and its reads earn no read-ahead.
//
// The far end's steps. The far end's TCP sends in steps of its segment buffers, and sees
// progress only as a whole step is taken: a program slower than a step in the far end's limit
// would have the far end give up on a tunnel whose programs all read. So while held the peer may
// also be let on by a step ahead of every program (stepAhead), from a budget of stepBudget for
// the hold (the program takes those bytes later, and its takes earn credit as ever): it is spent
// only by programs too slow for the far end's steps, and given back when the hold ends.
//
// Invariant (checked after every event by the tests):
//   - every account: taken <= credited <= taken + connectionAhead; its mark never goes back;
//   - the read-ahead of all accounts (credited - taken), with what closed accounts left unpaid,
//     is at most totalAhead;
//   - credit is granted only while held, and only by a rise of some account's mark: a byte is
//     credited once;
//   - while held, held() + readLimit() never passes the bytes held when the hold began plus
//     totalAhead plus stepBudget (each credit a take earns frees as many held bytes, and a
//     read-ahead is repaid by a take that earns none), and held() + readLimit() -
//     aheadOutstanding() - stepsUsed() never rises; stepsUsed() <= stepBudget.
// The tunnel holds the peer back before held() passes its bound by more than one packet, so the
// bytes a tunnel holds never pass that bound plus one packet plus totalAhead plus stepBudget.
//
// Not thread-safe (one tunnel thread). Never throws; never logs.

#ifndef WEK_TUNNELREADCREDIT_H
#define WEK_TUNNELREADCREDIT_H

#include <cstddef>
#include <cstdint>

namespace wek {

class TunnelReadCredit {
public:
    // What the accounting keeps of one connection.
    struct Account {
        // Bytes its socket took in all.
        std::uint64_t taken = 0;
        // How far into its stream the peer was let on for it (>= taken).
        std::uint64_t credited = 0;
        // The most that lay between our socket and its program (taken - read) at a look.
        std::uint64_t fullest = 0;
        // What its program had read at the last look (-1: never looked at).
        long long read = -1;
        // Set once closed(): it earns nothing more.
        bool closed = false;
    };

    TunnelReadCredit(std::size_t connectionAhead, std::size_t totalAhead, std::size_t stepBudget = 0);

    // n bytes from the peer now wait for a local program.
    void queued(std::size_t n);
    // `account`'s socket took n bytes: from those waiting (fromQueue) or straight from the peer.
    void taken(Account& account, std::size_t n, bool fromQueue);
    // n waiting bytes were dropped (a connection given up).
    void dropped(std::size_t n);
    // `account`'s program has read `readSoFar` of the bytes its socket took (never less than at
    // the last look). True when it read more than at the last look (not on the first look).
    bool looked(Account& account, long long readSoFar);
    // The connection of `account` is gone (its record is destroyed; its socket takes nothing
    // more): its unpaid read-ahead stays counted until the hold ends. Its waiting bytes are
    // dropped() apart.
    void closed(Account& account);

    // The peer is held back (true) or read freely (false). A change drops the credit left; the
    // end of a hold also forgets what closed accounts left unpaid and gives the step budget back.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // Bytes the peer may be read by now: the credit while held, no bound otherwise.
    std::uint64_t readLimit() const;
    // The peer was read by `bytes` (headers and control frames too).
    void peerRead(std::uint64_t bytes);
    // While held: lets the peer on by up to `bytes` more, out of what is left of the hold's step
    // budget. Returns the bytes granted.
    std::uint64_t stepAhead(std::uint64_t bytes);
    // What the hold's steps took of stepBudget.
    std::uint64_t stepsUsed() const { return m_stepsUsed; }

    // Bytes waiting for the local programs.
    std::size_t held() const { return m_heldBytes; }
    // Credit granted in all, while held: the pace at which the programs let the peer on.
    std::uint64_t granted() const { return m_granted; }
    // Read-ahead not yet repaid, of live accounts and of closed ones.
    std::uint64_t aheadOutstanding() const { return m_ahead; }
    std::size_t connectionAhead() const { return m_connectionAhead; }
    std::size_t totalAhead() const { return m_totalAhead; }
    std::size_t stepBudget() const { return m_stepBudget; }

private:
    // Credit for the peer, while held.
    void grant(std::uint64_t amount);

    std::size_t m_connectionAhead;
    std::size_t m_totalAhead;
    std::size_t m_stepBudget;
    std::uint64_t m_stepsUsed = 0;
    std::size_t m_heldBytes = 0;
    bool m_held = false;
    std::uint64_t m_credit = 0;
    std::uint64_t m_ahead = 0;
    std::uint64_t m_orphaned = 0;
    std::uint64_t m_granted = 0;
};

}  // namespace wek

#endif  // WEK_TUNNELREADCREDIT_H
