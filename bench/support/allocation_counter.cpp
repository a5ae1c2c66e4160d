/*
 * Replaces the global new and delete with versions built on malloc and free, where each allocation
 * adds one to a shared atomic counter. Array forms forward to the single-object ones, so a call
 * counts once. A watch stores the counter at construction and later subtracts it from the current
 * total.
 */
#include "bench/support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_allocations{0};
std::atomic<bool> g_trap{false};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (g_trap) __builtin_trap();
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Out of line, so the compiler does not pair an inlined new with free and warn.
[[gnu::noinline]] static void Release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace bench {

long long AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

AllocationWatch::AllocationWatch() : start_(AllocationCount()) {
  g_trap = std::getenv("FIELDOPS_TRAP_ALLOC") != nullptr;
}

AllocationWatch::~AllocationWatch() { g_trap = false; }

}  // namespace bench
