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

// Each file under its real path in `out` is either what `older` says is there or the whole
// conversion of its input, as `converted` holds it by name; returns how many temporary files
// and directories there are (what a temporary directory holds is under no real path).
int expectOnlyWholeFiles(const std::string& out,
                         const std::map<std::string, std::string>& converted,
                         const std::string& older) {
  int temporaries = 0;
  for (auto e = fs::recursive_directory_iterator(out); e != fs::recursive_directory_iterator();
       ++e) {
    if (e->path().filename().string().starts_with(".halvic-")) {
      ++temporaries;
      e.disable_recursion_pending();
      continue;
    }
    if (!e->is_regular_file()) continue;
    const std::string relative = fs::relative(e->path(), out).string();
    const auto whole = converted.find(relative);
    EXPECT_TRUE(whole != converted.end()) << relative;
    const std::string bytes = readFile(e->path());
    EXPECT_TRUE(bytes == older || (whole != converted.end() && bytes == whole->second))
        << relative << " is not whole";
  }
  return temporaries;
}

// Killed while it writes, a tree job leaves under each real path nothing, an older output as
// it was, or the whole converted file; what it was writing stays under a temporary name only
// (a new file's in a directory of its own may be under a temporary directory's, or nowhere).
TEST_F(CliTest, AKilledTreeJobLeavesNoPartOfAFileUnderItsName) {
  std::map<std::string, std::string> inputs, converted;
  // Large enough that the test, looking all the time, finds the job in the middle of one.
  for (const char* name : {"a.txt", "sub/b.txt", "sub/c.txt"}) {
    inputs[name] = bigSample852(32'000'000 + inputs.size());
    converted[name] = translated(inputs[name], kPcLatin2, kWindows1250);
    fs::create_directories(fs::path(path("src") + "/" + name).parent_path());
    writeFile(path("src") + "/" + name, inputs[name]);
  }
  const std::vector<std::string> job{"--tree", "-q", "-f", "cp852", "-t", "cp1250", path("src"),
                                     path("out")};
  // Fresh: killed once the first file is in place.
  {
    Program program(job);
    program.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path("out/a.txt")) && std::chrono::steady_clock::now() < until) {
    }
    program.signal(SIGKILL);
    EXPECT_EQ(program.finish().signal, SIGKILL);
    EXPECT_LE(expectOnlyWholeFiles(path("out"), converted, ""), 1);
  }
  // Over older outputs: killed once a temporary file has something in it, mid-file surely.
  fs::remove_all(path("out"));
  fs::create_directories(path("out/sub"));
  for (const auto& [name, bytes] : inputs) writeFile(path("out/" + name), "older");
  Program program(job);
  program.start();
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
  EXPECT_EQ(program.finish().signal, SIGKILL);
  ASSERT_TRUE(writing);
  EXPECT_EQ(expectOnlyWholeFiles(path("out"), converted, "older"), 1);

  // A job run again over what it left replaces the files and leaves the other's temporary.
  const Result again = Program(job).run();
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& [name, bytes] : converted)
    EXPECT_TRUE(readFile(path("out/" + name)) == bytes) << name;
  EXPECT_EQ(expectOnlyWholeFiles(path("out"), converted, ""), 1);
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
  fs::create_directories(path("src/new"));
  writeFile(path("src/new/bad.txt"), "\xFF");
  writeFile(path("src/new/ok.txt"), "ok\n");
  const Result r =
      runCli({"-k", "--tree", "-f", "utf-8", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"out/a.txt", "out/sub/z.txt", "out/new/ok.txt"})
    EXPECT_EQ(readFile(path(name)), "ok\n") << name;
  EXPECT_FALSE(fs::exists(path("out/bad.txt")));
  EXPECT_FALSE(fs::exists(path("out/new/bad.txt")));
  EXPECT_NE(r.err.find("halvic-cli: " + path("src/bad.txt") + ":2:1: neplatné bajty UTF-8 C3"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(path("out/sub/blocked.txt") + ": nelze vytvořit výstupní soubor: " +
                       reason(EISDIR)),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("halvic-cli: " + path("src/new/bad.txt") + ":1:1: neplatné bajty UTF-8 FF"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("halvic-cli: 3 soubory nebo adresáře se nepodařilo převést\n"))
      << r.err;

  fs::remove_all(path("out"));
  fs::create_directories(path("out/sub/blocked.txt"));
  const Result first = runCli({"--tree", "-f", "utf-8", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
}

}  // namespace
}  // namespace halvic
