/*
 * Gives a test a temporary directory as HOME, with a config folder inside it as XDG_CONFIG_HOME.
 * SetUp saves both variables before replacing them, and TearDown puts them back before it deletes
 * the directory. The file helpers take full paths, such as those from current and older, and put
 * creates the parent folders as well.
 */
#pragma once
// A configuration folder and a home of the test's own, set in the environment for the test's
// length, so that no test ever reads or writes the user's own settings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <stdlib.h>

namespace halvic::testing {

class ConfigHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "halvic-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    config_ = root_ + "/config";
    std::filesystem::create_directory(config_);
    // Saving comes before the setenv calls below; otherwise TearDown would restore the temporary
    // paths.
    keep("XDG_CONFIG_HOME", savedConfig_);
    keep("HOME", savedHome_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
  }

  void TearDown() override {
    restore("XDG_CONFIG_HOME", savedConfig_);
    restore("HOME", savedHome_);
    std::error_code ignored;
    // If a test took away access to the root, remove_all could not list or empty it without the
    // owner's rights.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  std::string current() const { return config_ + "/Vemlor/Halvic32.conf"; }
  std::string older() const { return config_ + "/Halvic32.conf"; }

  static void put(const std::string& file, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  }
  static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static bool exists(const std::string& file) {
    std::error_code ignored;
    // symlink_status looks at the name itself, so a link whose target is missing still counts as
    // existing.
    return std::filesystem::symlink_status(file, ignored).type() !=
           std::filesystem::file_type::not_found;
  }

  std::string root_;    // HOME
  std::string config_;  // XDG_CONFIG_HOME

 private:
  static void keep(const char* name, std::optional<std::string>& saved) {
    // An unset variable leaves saved without a value, which restore turns into unsetenv rather
    // than into an empty string.
    if (const char* value = std::getenv(name)) saved = value;
  }
  static void restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> savedConfig_;
  std::optional<std::string> savedHome_;
};

}  // namespace halvic::testing
