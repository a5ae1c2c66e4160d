// libFuzzer entry: decoder and room service on arbitrary input.
#include <cstdlib>

#include "fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!net::test::FuzzOne(std::span<const std::uint8_t>(data, size))) std::abort();
  return 0;
}
