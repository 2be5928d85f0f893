/*
 * Works out what the processor supports on the first call and keeps it in function-local statics,
 * the AVX-512 answer building on the AVX2 one; the kernel list and names follow from both.
 */
#include "engine/processor.h"

namespace halvic {

bool wideKernelsAvailable() {
#if defined(HALVIC_WIDE_KERNELS)
  static const bool available = [] {
    // kernels.cpp calls this while statics are initialised, so the processor data is filled in
    // before it is asked.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return available;
#else
  return false;
#endif
}

bool widestKernelsAvailable() {
#if defined(HALVIC_WIDE_KERNELS)
  // The processor's check also asks whether the system saves the AVX-512 registers.
  static const bool available = wideKernelsAvailable() && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi") &&
                                __builtin_cpu_supports("avx512vbmi2");
  return available;
#else
  return false;
#endif
}

std::span<const Kernel> kernelsHere() {
  // Static because the returned span only points at the array.
  static constexpr Kernel kWidest[] = {Kernel::Plain, Kernel::Avx2, Kernel::Best};
  static constexpr Kernel kWide[] = {Kernel::Plain, Kernel::Best};
  if (widestKernelsAvailable()) return kWidest;
  // Without AVX2 the count of 1 leaves Plain alone, as Best would run the same loop.
  return {kWide, wideKernelsAvailable() ? std::size_t{2} : std::size_t{1}};
}

const char* kernelName(Kernel kernel) {
  if (kernel == Kernel::Plain) return "plain";
  return widestKernel(kernel) ? "avx512" : "avx2";
}

}  // namespace halvic
