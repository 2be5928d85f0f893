#pragma once
// Conversions between the single-byte encodings and UTF-8, each way in its own file.
//
// Each conversion is given its Kernel (engine/processor.h) rather than following forceKernel:
// Best runs the AVX2 loops where the processor has them, Plain the loops every machine runs, so
// that tests and benchmarks cover both on one machine, and a choice never changes under a
// conversion that runs.

#include "engine/from_utf8.h"
#include "engine/to_utf8.h"
