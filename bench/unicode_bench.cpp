// Both directions between a single-byte encoding and UTF-8 on generated Czech text, block by
// block as the stream conversion runs them, through the plain loops and the widest this
// processor has. Counts the input bytes: the rate is of the text read.
//
//   unicode_bench [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encodings.h"
#include "engine/stream.h"
#include "engine/unicode.h"
#include "tests/engine/czech_sample.h"

namespace {

using namespace halvic;

// The paragraphs bench/compare doubles up to its 200 MB text.
constexpr std::string_view kSeed =
    "Příliš žluťoučký kůň úpěl ďábelské ódy. Nechť již hříšné saxofony ďáblů rozezvučí síň\n"
    "úděsnými tóny waltzu, tanga a quickstepu. Věta obsahuje všechna česká písmena s diakritikou.\n"
    "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY. Ďábelské Ťukání Ňadrem Ůdolím Éra Ěsel Ó Úl Ý Č Ř Š Ž.\n"
    "Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.\n"
    "Ĺ Ľ Ŕ Ä Ô Ö Ü ä ö ü ß: Grüße aus Österreich, Übung macht den Meister, Straße.\n"
    "Dopis z roku 1994: \"Milý Pavle, posílám Ti soubory z mého starého počítače.\"\n";

// Whole paragraphs, as many as make a block of at most kBlockSize bytes.
std::string utf8Block() {
  std::string text;
  while (text.size() + kSeed.size() <= kBlockSize) text += kSeed;
  return text;
}

void toUtf8Block(benchmark::State& state, KernelChoice kernels) {
  const std::string text = sample::encoded(utf8Block(), kPcLatin2);
  const std::vector<std::uint8_t> in(text.begin(), text.end());
  std::vector<std::uint8_t> out(kUtf8PerByte * in.size());
  ToUtf8Table table;
  buildToUtf8Table(kPcLatin2, table);
  for (auto _ : state) {
    benchmark::DoNotOptimize(toUtf8(table, in.data(), in.size(), out.data(), kernels));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void fromUtf8Block(benchmark::State& state, Encoding target, KernelChoice kernels) {
  const std::string text = utf8Block();
  const std::vector<std::uint8_t> in(text.begin(), text.end());
  FromUtf8 converter(target, kernels);
  converter.replaceWith("?");
  std::vector<std::uint8_t> out(converter.room(in.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.convert(in.data(), in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  if (converter.problemCount() != 0) state.SkipWithError("the text has problems");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK_CAPTURE(toUtf8Block, pc_latin2_plain, PlainKernels);
BENCHMARK_CAPTURE(toUtf8Block, pc_latin2_wide, WidestKernels);
BENCHMARK_CAPTURE(fromUtf8Block, windows1250_plain, kWindows1250, PlainKernels);
BENCHMARK_CAPTURE(fromUtf8Block, windows1250_wide, kWindows1250, WidestKernels);
BENCHMARK_CAPTURE(fromUtf8Block, ascii_plain, kAscii, PlainKernels);
BENCHMARK_CAPTURE(fromUtf8Block, ascii_wide, kAscii, WidestKernels);

}  // namespace

BENCHMARK_MAIN();
