// AllocationCounter.cpp
//
// The replaced allocation functions. They reach the real allocator through dlsym(RTLD_NEXT): the
// next definition after this program's, which is the address sanitizer's in the sanitizer build
// and the C library's otherwise.

#include "AllocationCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "Poco/Thread.h"

namespace {

constexpr int kMaxRows = 4096;

struct Row {
    std::atomic<int> pocoThreadId{0};
    std::atomic<std::uint64_t> newCalls{0};
    std::atomic<std::uint64_t> mallocCalls{0};
};

Row s_rows[kMaxRows];
std::atomic<int> s_rowCount{0};
// Trivially initialised thread-locals: reading them allocates nothing.
thread_local Row* t_row = nullptr;
thread_local int t_insideHook = 0;

Row* row() {
    if (t_row == nullptr) {
        const int claimed = s_rowCount.fetch_add(1);
        t_row = &s_rows[claimed < kMaxRows ? claimed : kMaxRows - 1];
    }
    // A Poco thread allocates before it is known as the current one (while it starts).
    if (t_row->pocoThreadId.load(std::memory_order_relaxed) == 0) {
        if (Poco::Thread* thread = Poco::Thread::current()) t_row->pocoThreadId.store(thread->id());
    }
    return t_row;
}

constexpr int kMaxTraced = 4;
std::atomic<int> s_traced[kMaxTraced];

// Writes the calling thread's stack when it is traced (without allocating).
void traceIfWanted(Row* r, const char* door) {
    const int id = r->pocoThreadId.load(std::memory_order_relaxed);
    bool traced = false;
    for (const std::atomic<int>& t : s_traced) traced = traced || (id != 0 && t.load() == id);
    if (!traced) return;
    void* frames[32];
    const int depth = backtrace(frames, 32);
    (void)!write(2, door, std::strlen(door));
    backtrace_symbols_fd(frames, depth, 2);
}

void countMalloc() {
    if (t_insideHook > 0) return;
    ++t_insideHook;
    Row* r = row();
    r->mallocCalls.fetch_add(1, std::memory_order_relaxed);
    traceIfWanted(r, "--- malloc\n");
    --t_insideHook;
}

// --- The real allocator --------------------------------------------------------------------------
//
// Until this program's first constructor runs, the dynamic loader and the libraries' own
// start-up (the sanitizers' among them) allocate from a static arena, whose blocks are
// never freed; from then on the next definitions (dlsym(RTLD_NEXT)) do the work. The code that
// may run before the sanitizer is ready is not instrumented and uses only compiler built-ins.

#define WEK_NOT_INSTRUMENTED \
    __attribute__((no_sanitize_address, no_sanitize("thread"), no_sanitize("undefined")))

using MallocFn = void* (*)(std::size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using MemalignFn = void* (*)(std::size_t, std::size_t);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);

struct Real {
    MallocFn malloc;
    FreeFn free;
    CallocFn calloc;
    ReallocFn realloc;
    MemalignFn memalign;
    MemalignFn alignedAlloc;
    PosixMemalignFn posixMemalign;
};

Real s_real;
bool s_resolved = false;  // read and written with atomic built-ins

// Big enough for the C++ library's emergency exception pool and the loader's start-up.
constexpr std::size_t kArenaBytes = 4 * 1024 * 1024;
alignas(4096) char s_arena[kArenaBytes];
std::size_t s_arenaUsed = 0;

WEK_NOT_INSTRUMENTED bool resolved() {
    return __atomic_load_n(&s_resolved, __ATOMIC_ACQUIRE);
}

WEK_NOT_INSTRUMENTED bool inArena(const void* p) {
    return p >= static_cast<const void*>(s_arena) && p < static_cast<const void*>(s_arena + kArenaBytes);
}

WEK_NOT_INSTRUMENTED void* arenaAllocate(std::size_t size,
                                         std::size_t alignment = alignof(std::max_align_t)) {
    if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
    const std::size_t padded = size + alignment;
    const std::size_t at = __atomic_fetch_add(&s_arenaUsed, padded, __ATOMIC_RELAXED);
    if (at + padded > kArenaBytes) return nullptr;
    const std::size_t aligned =
        (reinterpret_cast<std::size_t>(s_arena + at) + alignment - 1) & ~(alignment - 1);
    return reinterpret_cast<void*>(aligned);
}

__attribute__((constructor(101))) void resolveRealAllocator() {
    s_real.malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    s_real.free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    s_real.calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    s_real.realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    s_real.memalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign"));
    s_real.alignedAlloc = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    s_real.posixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    __atomic_store_n(&s_resolved, true, __ATOMIC_RELEASE);
}

void* newAllocate(std::size_t size) {
    if (size == 0) size = 1;
    void* p = nullptr;
    if (!resolved()) {
        p = arenaAllocate(size);
    } else {
        ++t_insideHook;
        Row* r = row();
        r->newCalls.fetch_add(1, std::memory_order_relaxed);
        traceIfWanted(r, "--- operator new\n");
        --t_insideHook;
        p = s_real.malloc(size);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace wektest {

std::vector<ThreadAllocations> allocationsByThread() {
    const int count = std::min(s_rowCount.load(), kMaxRows);
    std::vector<ThreadAllocations> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[i].pocoThreadId = s_rows[i].pocoThreadId.load();
        rows[i].newCalls = s_rows[i].newCalls.load();
        rows[i].mallocCalls = s_rows[i].mallocCalls.load();
    }
    return rows;
}

void traceAllocationsOf(const std::vector<int>& pocoThreadIds) {
    // The first backtrace loads the unwinder, which allocates: done here, untraced.
    void* frame[1];
    backtrace(frame, 1);
    for (int i = 0; i < kMaxTraced; ++i)
        s_traced[i].store(i < static_cast<int>(pocoThreadIds.size()) ? pocoThreadIds[i] : 0);
}

}  // namespace wektest

// --- The C allocation functions --------------------------------------------------------------------

extern "C" {

WEK_NOT_INSTRUMENTED void* malloc(std::size_t size) {
    if (!resolved()) return arenaAllocate(size);
    countMalloc();
    return s_real.malloc(size);
}

WEK_NOT_INSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    if (!resolved()) return arenaAllocate(count * size);  // the arena starts zeroed
    countMalloc();
    return s_real.calloc(count, size);
}

WEK_NOT_INSTRUMENTED void* realloc(void* p, std::size_t size) {
    if (!resolved() || inArena(p)) {
        void* moved = resolved() ? s_real.malloc(size) : arenaAllocate(size);
        if (moved && p) {
            const std::size_t room = static_cast<std::size_t>(s_arena + kArenaBytes - static_cast<char*>(p));
            __builtin_memcpy(moved, p, size < room ? size : room);
        }
        return moved;
    }
    countMalloc();
    return s_real.realloc(p, size);
}

WEK_NOT_INSTRUMENTED void free(void* p) {
    if (p == nullptr || inArena(p) || !resolved()) return;
    s_real.free(p);
}

WEK_NOT_INSTRUMENTED void* memalign(std::size_t alignment, std::size_t size) {
    if (!resolved()) return arenaAllocate(size, alignment);
    countMalloc();
    return s_real.memalign(alignment, size);
}

WEK_NOT_INSTRUMENTED void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (!resolved()) return arenaAllocate(size, alignment);
    countMalloc();
    return s_real.alignedAlloc(alignment, size);
}

WEK_NOT_INSTRUMENTED int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (!resolved()) {
        *out = arenaAllocate(size, alignment);
        return *out ? 0 : ENOMEM;
    }
    countMalloc();
    return s_real.posixMemalign(out, alignment, size);
}

}  // extern "C"

// --- The C++ allocation functions ----------------------------------------------------------------

void* operator new(std::size_t size) {
    return newAllocate(size);
}
void* operator new[](std::size_t size) {
    return newAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return newAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return newAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    free(p);
}
