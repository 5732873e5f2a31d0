// AllocationCounter.h
//
// Counts the heap allocations of every thread of the process, through two doors apart: the
// global operator new (this project's code and the C++ library it uses) and the C allocation
// functions malloc, calloc, realloc and the aligned forms (the C libraries: OpenH264, FFmpeg,
// OpenSSL). The program that links AllocationCounter.cpp replaces those functions; the real
// allocator (the C library's, or the address sanitizer's) still does the work.
//
// Threads are told apart by their Poco thread id (0: not a Poco thread), so that a count can be
// matched to a WekThread by WekThread::getThreadId().

#ifndef VELMORA_TEST_ALLOCATIONCOUNTER_H
#define VELMORA_TEST_ALLOCATIONCOUNTER_H

#include <cstdint>
#include <vector>

namespace wektest {

struct ThreadAllocations {
    int pocoThreadId = 0;
    std::uint64_t newCalls = 0;     // operator new and new[]
    std::uint64_t mallocCalls = 0;  // malloc and its kin, not those made by operator new
};

// The counts so far of every thread that allocated at least once (threads that ended stay).
std::vector<ThreadAllocations> allocationsByThread();

// Diagnosis: from now on every counted allocation of the threads with these Poco ids (at most
// four; an empty list ends it) writes its call stack to standard error.
void traceAllocationsOf(const std::vector<int>& pocoThreadIds);

}  // namespace wektest

#endif  // VELMORA_TEST_ALLOCATIONCOUNTER_H
