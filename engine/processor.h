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

enum class Kernel { Best, Plain };

// True when the processor runs the AVX2 loops, with BMI1, BMI2 and POPCNT, which they use
// beside it and every processor with AVX2 has.
bool wideKernelsAvailable();

// Every kernel this processor runs, for tests and benchmarks to take each in turn: Plain, and
// Best where that is other than Plain.
std::span<const Kernel> kernelsHere();

// A kernel's name in test traces and benchmark labels.
const char* kernelName(Kernel kernel);

}  // namespace halvic
