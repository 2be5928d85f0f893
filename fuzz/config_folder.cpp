// The store's fuzz targets start here: a configuration folder of the run's own, so that no
// input ever reaches the user's settings, made in the temporary folder, set as
// XDG_CONFIG_HOME and removed at exit.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "fuzz/check.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string templ = (std::filesystem::temp_directory_path() / "halvic-fuzz-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
  folder = templ;
  FUZZ_CHECK(::setenv("XDG_CONFIG_HOME", folder.c_str(), 1) == 0);
  std::filesystem::create_directory(folder + "/Vemlor");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}
