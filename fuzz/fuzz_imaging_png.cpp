// libFuzzer target: the PNG decoder, then the operations on what it gives.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_imaging_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zbrfuzz::Run(data, size, imaging::kFormatPng);
}
