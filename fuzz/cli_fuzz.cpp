// halvic-cli's command line, read and never run: any words, any number of times in one
// process. A run goes on only with a complete, consistent request; every other outcome has
// said why, on the right stream; and reading the same words again gives the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "engine/conversion.h"
#include "engine/encodings.h"
#include "fuzz/check.h"

namespace halvic::fuzz {
namespace {

struct Outcome {
  int status = 0;
  cli::Options options;
  std::string out;
  std::string err;
};

Outcome parse(const std::vector<std::string>& words) {
  // getopt reorders the pointers, so each reading gets its own array.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& w : copies) argv.push_back(w.data());
  argv.push_back(nullptr);
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  FUZZ_CHECK(out && err);
  Outcome o;
  o.status = cli::parseCommandLine(static_cast<int>(words.size()), argv.data(), o.options, out, err);
  std::fclose(out);
  std::fclose(err);
  o.out.assign(outText, outSize);
  o.err.assign(errText, errSize);
  std::free(outText);
  std::free(errText);
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  const cli::Options &x = a.options, &y = b.options;
  return a.status == b.status && a.out == b.out && a.err == b.err && x.from == y.from &&
         x.to == y.to && x.mode == y.mode && x.quiet == y.quiet && x.paths == y.paths &&
         x.filter == y.filter && x.detect == y.detect && x.jobInput == y.jobInput &&
         x.jobOutput == y.jobOutput && x.brief == y.brief && x.bom == y.bom &&
         x.replacement == y.replacement && x.lettersOnly == y.lettersOnly &&
         x.keepGoing == y.keepGoing && x.preserve == y.preserve && x.inPlace == y.inPlace &&
         x.lineEnd == y.lineEnd && x.names == y.names;
}

// Whether `value` was given to -o: as the word after "-o", "--output" or an abbreviation of it,
// or glued to it ("-oFILE", "--output=FILE", "-qoFILE").
bool named(const std::vector<std::string>& words, const std::string& value) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool longForm = w.size() > 2 && w.rfind("--", 0) == 0 &&
                          std::string_view("--output").starts_with(w.substr(0, w.find('=')));
    if (longForm && w.find('=') != std::string::npos && w.substr(w.find('=') + 1) == value)
      return true;
    const bool shortForm = w.size() > 1 && w[0] == '-' && w[1] != '-';
    if (shortForm && w.find('o') != std::string::npos && w.substr(w.find('o') + 1) == value)
      return true;
    if ((longForm || (shortForm && w.back() == 'o')) && i + 1 < words.size() &&
        words[i + 1] == value)
      return true;
  }
  return false;
}

}  // namespace
}  // namespace halvic::fuzz

// The words are the input's pieces between zero bytes, after the program's name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  std::vector<std::string> words = {"halvic-cli"};
  std::string word;
  for (std::size_t i = 0; size > 0 && i <= size; ++i) {
    if (i == size || data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (words.size() > 64) return 0;

  const fuzz::Outcome first = fuzz::parse(words);
  const cli::Options& o = first.options;
  switch (first.status) {
    case -1: {
      FUZZ_CHECK(first.out.empty() && first.err.empty());
      FUZZ_CHECK(o.lineEnd == LineEnd::Keep || o.lineEnd == LineEnd::Lf ||
                 o.lineEnd == LineEnd::CrLf || o.lineEnd == LineEnd::Cr);
      if (o.detect) {  // files to examine, nothing to convert
        FUZZ_CHECK(!o.from && !o.to && o.mode == JobMode::SingleFile && !o.paths.empty());
        FUZZ_CHECK(!o.filter && !o.lettersOnly && !o.inPlace && o.lineEnd == LineEnd::Keep &&
                   !o.names);
        FUZZ_CHECK(o.jobInput.empty() && o.jobOutput.empty());
        break;
      }
      FUZZ_CHECK(o.from && o.to && *o.from != *o.to);
      FUZZ_CHECK(isInputChoice(*o.from) && isOutputEncoding(*o.to));
      if (o.replacement && !o.replacement->empty())
        FUZZ_CHECK(holdsCharacter(*o.to, *o.replacement));
      FUZZ_CHECK(o.mode == JobMode::SingleFile || o.mode == JobMode::Directory ||
                 o.mode == JobMode::Tree);
      FUZZ_CHECK(!o.brief);
      if (o.lettersOnly) FUZZ_CHECK(*o.from != kUtf8 && *o.to != kUtf8);
      if (o.names) FUZZ_CHECK(o.mode == JobMode::Directory || o.mode == JobMode::Tree);
      if (o.inPlace) {  // each file into itself, never standard input
        FUZZ_CHECK(o.mode == JobMode::SingleFile && !o.filter && !o.paths.empty());
        FUZZ_CHECK(o.jobInput.empty() && o.jobOutput.empty());
        FUZZ_CHECK(o.inPlace->find('/') == std::string::npos);
        for (const std::string& p : o.paths) FUZZ_CHECK(p != "-");
      } else if (o.filter) {  // every input to standard output, standard input at least
        FUZZ_CHECK(o.mode == JobMode::SingleFile && !o.paths.empty());
        FUZZ_CHECK(o.jobInput.empty() && o.jobOutput.empty());
      } else {
        // One input and its output: a file into -o's file, where standard input has been given
        // the name the system reads it by, or a directory into another.
        FUZZ_CHECK(o.paths.size() == (o.mode == JobMode::SingleFile ? 1u : 2u));
        FUZZ_CHECK(o.jobInput == o.paths[0] && o.jobInput != o.jobOutput);
        FUZZ_CHECK(o.jobInput != "-");
        if (o.mode != JobMode::SingleFile) FUZZ_CHECK(o.jobOutput == o.paths[1]);
        // An output named only through -o: the last -o's value, or its glued form.
        FUZZ_CHECK(o.mode != JobMode::SingleFile || fuzz::named(words, o.jobOutput));
      }
      break;
    }
    case cli::kExitDone:  // --help, --list or --version
      FUZZ_CHECK(!first.out.empty() && first.err.empty());
      break;
    case cli::kExitUsage:
      FUZZ_CHECK(first.out.empty());
      FUZZ_CHECK(first.err.rfind("halvic-cli: ", 0) == 0);
      FUZZ_CHECK(first.err.find("\nTry 'halvic-cli --help' for more information.\n") !=
                 std::string::npos);
      break;
    default:
      FUZZ_CHECK(false);
  }
  FUZZ_CHECK(fuzz::same(first, fuzz::parse(words)));
  return 0;
}
