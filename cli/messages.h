#pragma once
// What halvic-cli says on standard error, each line "halvic-cli: FILE: what happened: reason"
// as other tools say it. Names are printed with their control characters escaped, so that no
// name can move the cursor or retitle the terminal.

#include <string>
#include <string_view>

#include "cli/l10n.h"
#include "engine/conversion.h"

namespace halvic::cli {

struct Options;

// Standard input and output as the messages name them, through _().
inline constexpr const char* kStdin = N_("(standard input)");
inline constexpr const char* kStdout = N_("(standard output)");

// What failed, each naming the side of the job it concerns.
enum class Failure {
  OpenInput,
  CreateOutput,
  ReadInput,
  WriteOutput,
  InputSize,
  ReadInputDirectory,
  CreateOutputDirectory,
  Start,
  SameFile,  // standard output is the input
};

// Its text in the user's language: "cannot open the input file".
const char* failureText(Failure failure);

// "halvic-cli: FILE: WHAT: REASON": without the file when there is none, without the reason
// for an osError of 0.
void printFailure(Failure what, std::string_view path, int osError);
void printFailure(const std::string& what, std::string_view path, int osError);

// A remark on a file that ends nothing: "halvic-cli: FILE: NOTE".
void printNote(std::string_view path, const std::string& note);

// The problems of a whole run: the one that ended it, or the replaced ones; nothing for none.
void printProblems(const ProblemTally& problems, const Options& options);

// `name` safe to print: C0 controls, DEL and the C1 controls as \xNN (in UTF-8 by their two bytes,
// and every byte that is not part of UTF-8 so too); the rest as it is.
std::string shownName(std::string_view name);

}  // namespace halvic::cli
