#pragma once
// The one choice of the vector loops. The processor is asked once whether it runs the AVX2
// loops; each hot loop then takes them (Kernel::Best) or, where a test or benchmark asks, the
// plain loop every machine runs (Kernel::Plain). The AVX2 loops sit in files of their own
// (*_avx2.cpp), compiled for the processor through the target attribute, so that the rest of
// the program, the standard library's inline code included, stays plain x86-64.

#include <span>

#if defined(__x86_64__)
#define HALVIC_WIDE_KERNELS 1
#endif

namespace halvic {

// Best: the widest loop the processor runs. Avx2: the AVX2 loops even where a wider one exists
// (the conversion from UTF-8 has one for AVX-512), so that tests take each.
enum class Kernel { Best, Plain, Avx2 };

// True when the processor runs the AVX2 loops, with BMI1, BMI2 and POPCNT, which they use
// beside it and every processor with AVX2 has.
bool wideKernelsAvailable();
// True when it also runs the AVX-512 loops: AVX-512 F, BW, VBMI and VBMI2 (byte shuffles across
// the whole register and byte compression), the system keeping their registers.
bool widestKernelsAvailable();

// Whether a loop of the kernel given is an AVX2 loop or a wider one, on this processor.
inline bool wideKernel(Kernel kernel) { return kernel != Kernel::Plain && wideKernelsAvailable(); }
inline bool widestKernel(Kernel kernel) { return kernel == Kernel::Best && widestKernelsAvailable(); }

// Every kernel this processor runs, for tests and benchmarks to take each in turn: Plain, Avx2
// where Best is wider, and Best where that is other than Plain.
std::span<const Kernel> kernelsHere();

// A kernel's name in test traces and benchmark labels.
const char* kernelName(Kernel kernel);

}  // namespace halvic
