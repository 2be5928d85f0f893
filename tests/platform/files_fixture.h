// The file services' tests' scratch folder, for files_test.cpp and files_search_test.cpp.

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace halvic::files {

namespace fs = std::filesystem;

// Gives each test a new, uniquely named directory under the system's temporary folder and deletes
// it with everything in it afterwards; the helpers write and read whole files there by name, byte
// for byte.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "halvic-files-XXXXXX").string();
    // mkdtemp fills in the X's within the string's own buffer, so the real name can be copied only
    // after it returns.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string contentOf(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string root_;
};

}  // namespace halvic::files
