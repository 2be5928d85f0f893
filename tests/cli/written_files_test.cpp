// What a directory or tree job leaves on the disk: whole files only, even after a kill, with
// their inputs' permissions (and with --preserve their times); and with --keep-going every file
// that can be converted, each failure named.

#include "tests/cli/cli_support.h"

#include <map>

namespace halvic {
namespace {

using namespace cli_test;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Killed while it writes, a tree job leaves under each real name either nothing or the whole
// converted file; what it was writing stays under its temporary name only.
TEST_F(CliTest, AKilledTreeJobLeavesNoPartOfAFileUnderItsName) {
  std::map<std::string, std::string> inputs;
  // Large enough that the test, looking all the time, finds the job in the middle of one.
  for (const char* name : {"a.txt", "sub/b.txt", "sub/c.txt"}) {
    inputs[name] = bigSample852(32'000'000 + inputs.size());
    fs::create_directories(fs::path(path("src") + "/" + name).parent_path());
    writeFile(path("src") + "/" + name, inputs[name]);
  }
  Program program({"--tree", "-q", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  program.start();
  // Killed once a temporary file has something in it: mid-file, surely.
  bool writing = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!writing && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (auto e = fs::recursive_directory_iterator(path("out"), ec);
         !ec && e != fs::recursive_directory_iterator(); e.increment(ec))
      if (e->path().filename().string().starts_with(".halvic-") && e->file_size(ec) > 0 && !ec)
        writing = true;
  }
  program.signal(SIGKILL);
  const Result r = program.finish();
  ASSERT_TRUE(writing);
  EXPECT_EQ(r.signal, SIGKILL);
  int temporaries = 0;
  for (const auto& e : fs::recursive_directory_iterator(path("out"))) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.starts_with(".halvic-")) {
      ++temporaries;
      continue;
    }
    const std::string relative = fs::relative(e.path(), path("out")).string();
    ASSERT_TRUE(inputs.count(relative)) << relative;
    EXPECT_TRUE(readFile(e.path()) == translated(inputs[relative], kPcLatin2, kWindows1250))
        << relative << " is not whole";
  }
  EXPECT_EQ(temporaries, 1);

  // A job run again over what it left replaces the files and leaves the other's temporary.
  const Result again =
      runCli({"--tree", "-q", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& [name, bytes] : inputs)
    EXPECT_TRUE(readFile(path("out/" + name)) == translated(bytes, kPcLatin2, kWindows1250)) << name;
  int left = 0;
  for (const auto& e : fs::recursive_directory_iterator(path("out")))
    left += e.path().filename().string().starts_with(".halvic-");
  EXPECT_EQ(left, 1);
}

// Private stays private and a script stays runnable, as cp -r keeps them, less the umask; with
// --preserve the times come along, of the files and of the directories made.
TEST_F(CliTest, OutputsKeepTheirInputsPermissionsAndWithPreserveTheirTimes) {
  fs::create_directories(path("src/private"));
  fs::create_directories(path("src/shared"));
  struct Entry {
    const char* name;
    mode_t mode;
  };
  const Entry files[] = {{"src/private/note.txt", 0600}, {"src/run.sh", 0755},
                         {"src/shared/plain.txt", 0644}, {"src/shared/group.txt", 0660}};
  for (const Entry& f : files) {
    writeFile(path(f.name), kSample852);
    ASSERT_EQ(chmod(path(f.name).c_str(), f.mode), 0);
  }
  ASSERT_EQ(chmod(path("src/private").c_str(), 0700), 0);
  ASSERT_EQ(chmod(path("src/shared").c_str(), 0750), 0);
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 500}};
  for (const char* name : {"src/run.sh", "src/private", "src/private/note.txt"})
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), old, 0), 0) << name;

  const mode_t mask = umask(027);
  const Result plain = runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  const Result kept = runCli(
      {"--tree", "--preserve", "-f", "cp852", "-t", "cp1250", path("src"), path("kept")});
  umask(mask);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(kept.status, 0) << kept.err;
  for (const Entry& f : files) {
    const std::string name = std::string(f.name).substr(4);
    EXPECT_EQ(modeOf(path("out/" + name)), f.mode & ~027u) << name;
    EXPECT_EQ(modeOf(path("kept/" + name)), f.mode & ~027u) << name;
  }
  EXPECT_EQ(modeOf(path("out/private")), 0700u);
  EXPECT_EQ(modeOf(path("out/shared")), 0750u);
  for (const char* name : {"run.sh", "private", "private/note.txt"}) {
    struct stat st {};
    ASSERT_EQ(stat(path(std::string("kept/") + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec) << name;
    ASSERT_EQ(stat(path(std::string("out/") + name).c_str(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, old[1].tv_sec) << name;
  }
}

// Two files of the tree cannot be converted: one holds bytes that are no UTF-8, the other's
// output is in the way as a directory. With -k every other file is converted, both are named
// and the count ends the run with 1; without it the first failure ends it.
TEST_F(CliTest, KeepGoingConvertsEveryFileItCanAndNamesEachFailure) {
  fs::create_directories(path("src/sub"));
  fs::create_directories(path("out/sub/blocked.txt"));
  writeFile(path("src/a.txt"), "ok\n");
  writeFile(path("src/bad.txt"), "ab\n\xC3(\n");
  writeFile(path("src/sub/blocked.txt"), "ok\n");
  writeFile(path("src/sub/z.txt"), "ok\n");
  const Result r =
      runCli({"-k", "--tree", "-f", "utf-8", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"out/a.txt", "out/sub/z.txt"})
    EXPECT_EQ(readFile(path(name)), "ok\n") << name;
  EXPECT_FALSE(fs::exists(path("out/bad.txt")));
  EXPECT_NE(r.err.find("halvic-cli: " + path("src/bad.txt") + ":2:1: neplatné bajty UTF-8 C3"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(path("out/sub/blocked.txt") + ": nelze vytvořit výstupní soubor: " +
                       reason(EISDIR)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("halvic-cli: 2 soubory nebo adresáře se nepodařilo převést\n"))
      << r.err;

  fs::remove_all(path("out"));
  fs::create_directories(path("out/sub/blocked.txt"));
  const Result first = runCli({"--tree", "-f", "utf-8", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
}

}  // namespace
}  // namespace halvic
