#include "engine/processor.h"

namespace halvic {

bool wideKernelsAvailable() {
#if defined(HALVIC_WIDE_KERNELS)
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return available;
#else
  return false;
#endif
}

std::span<const Kernel> kernelsHere() {
  static constexpr Kernel kAll[] = {Kernel::Plain, Kernel::Best};
  return {kAll, wideKernelsAvailable() ? std::size_t{2} : std::size_t{1}};
}

const char* kernelName(Kernel kernel) { return kernel == Kernel::Plain ? "plain" : "avx2"; }

}  // namespace halvic
