// Both directions between a single-byte encoding and UTF-8 on generated Czech text, block by
// block as the stream conversion runs them, through every loop this processor runs (plain,
// AVX2, AVX-512). Counts the input bytes: the rate is of the text read.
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

// The same with typographic quotes and dashes, as Windows 1250 has them: one every 110 bytes.
std::string typographic() {
  std::string seed(kSeed);
  for (std::size_t at; (at = seed.find('"')) != std::string::npos;) seed.replace(at, 1, "„");
  for (std::size_t at; (at = seed.find("„\n")) != std::string::npos;) seed.replace(at, 3, "“\n");
  for (std::size_t at; (at = seed.find(" a ")) != std::string::npos;) seed.replace(at, 3, " – ");
  return seed;
}

// Whole paragraphs, as many as make a block of at most kBlockSize bytes.
std::string utf8Block(std::string_view seed = kSeed) {
  std::string text;
  while (text.size() + seed.size() <= kBlockSize) text += seed;
  return text;
}

void toUtf8Block(benchmark::State& state, Encoding from, bool typography, Kernel kernel) {
  // From UTF-8 through the converter itself: sample::encoded knows only the letters.
  const std::string utf8 = utf8Block(typography ? typographic() : std::string(kSeed));
  FromUtf8 converter(from);
  std::vector<std::uint8_t> in(converter.room(utf8.size()));
  in.resize(converter.convert(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
                              in.data()));
  if (converter.problemCount() != 0) state.SkipWithError("the text does not fit the encoding");
  std::vector<std::uint8_t> out(kUtf8PerByte * in.size());
  ToUtf8Table table;
  buildToUtf8Table(from, table);
  for (auto _ : state) {
    benchmark::DoNotOptimize(toUtf8(table, in.data(), in.size(), out.data(), kernel));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void fromUtf8Block(benchmark::State& state, Encoding target, bool typography,
                   Kernel kernel) {
  const std::string text = utf8Block(typography ? typographic() : std::string(kSeed));
  const std::vector<std::uint8_t> in(text.begin(), text.end());
  FromUtf8 converter(target, kernel);
  converter.replaceWith("?");
  std::vector<std::uint8_t> out(converter.room(in.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.convert(in.data(), in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  if (converter.problemCount() != 0) state.SkipWithError("the text has problems");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

}  // namespace

// Each case by every loop the processor runs, named after it.
int main(int argc, char** argv) {
  for (const Kernel kernel : kernelsHere()) {
    const std::string name = kernelName(kernel);
    benchmark::RegisterBenchmark(("toUtf8Block/pc_latin2_" + name).c_str(), toUtf8Block, kPcLatin2,
                                 false, kernel);
    benchmark::RegisterBenchmark(("toUtf8Block/windows1250_typography_" + name).c_str(),
                                 toUtf8Block, kWindows1250, true, kernel);
    benchmark::RegisterBenchmark(("fromUtf8Block/windows1250_" + name).c_str(), fromUtf8Block,
                                 kWindows1250, false, kernel);
    benchmark::RegisterBenchmark(("fromUtf8Block/windows1250_typography_" + name).c_str(),
                                 fromUtf8Block, kWindows1250, true, kernel);
    benchmark::RegisterBenchmark(("fromUtf8Block/ascii_" + name).c_str(), fromUtf8Block, kAscii,
                                 false, kernel);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
