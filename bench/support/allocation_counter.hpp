// Counts every global operator new of the benchmark program that links this, so a benchmark can
// prove a loop allocates nothing. FIELDOPS_TRAP_ALLOC=1 stops at the first counted allocation of
// a measured stretch, for a debugger's backtrace.
#pragma once

namespace bench {

long long AllocationCount();

// Counts the allocations made while it lives (and traps on the first one when asked to).
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  long long Count() const { return AllocationCount() - start_; }

 private:
  long long start_;
};

}  // namespace bench
