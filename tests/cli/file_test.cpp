// halvic-cli converting one file into another, and the ways that can fail.

#ifdef HALVIC_HAVE_FUSE
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <sys/mount.h>

#include <set>
#endif

#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"

namespace halvic {
namespace {

using namespace cli_test;

TEST_F(CliTest, ConvertsOneFileQuietlyWhenStderrIsNoTerminal) {
  writeFile(path("in.txt"), kSample852);
  const Result r = runCli({"-f", "PC - Latin 2", "-t", "Windows 1250", "-o", path("out.txt"), path("in.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(path("out.txt")), kSample1250);
  EXPECT_EQ(readFile(path("in.txt")), kSample852);
}

// The first program writes into a FIFO that the test does not read yet, so it surely holds its
// input open while a second one is told to write over that input.
TEST_F(CliTest, InputOfAnotherRunningJobIsRefusedAsOutput) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("in.txt"), input);
  writeFile(path("other.txt"), kSample852);
  const int reader = fifoReader(path("out.fifo"));
  ASSERT_GE(reader, 0);
  Program first({"-f", "cp852", "-t", "cp1250", "-o", path("out.fifo"), path("in.txt")});
  first.start();
  ASSERT_TRUE(waitForData(reader));

  const Result second = runCli({"-f", "cp852", "-t", "cp1250", "-o", path("in.txt"), path("other.txt")});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "halvic-cli: " + path("in.txt") + ": nelze vytvořit výstupní soubor: " +
                            "soubor používá tato nebo jiná konverze, nebo jiný program, který jej "
                            "drží zamčený\n");
  EXPECT_TRUE(readFile(path("in.txt")) == input);

  std::string got;
  readToEnd(reader, got);
  const Result r = first.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(got == translated(input, kPcLatin2, kWindows1250));
}

TEST_F(CliTest, MissingInputNamesThePathAndTheReason) {
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", "-o", path("out.txt"), path("none.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path("none.txt") + ": nelze otevřít vstupní soubor: " +
                       reason(ENOENT) + "\n");
  EXPECT_FALSE(fs::exists(path("out.txt")));
}

#ifdef HALVIC_HAVE_FUSE
// A file system, served by this test process, that takes every write and reports its error only
// when the file is closed, as a network file system or one over quota may.
class LateFailingFileSystem {
 public:
  explicit LateFailingFileSystem(const std::string& mountPoint) : mountPoint_(mountPoint) {
    fuse_operations ops{};
    ops.getattr = [](const char* p, struct stat* st, fuse_file_info*) {
      std::memset(st, 0, sizeof *st);
      if (std::strcmp(p, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
      }
      if (self()->files_.count(p) == 0) return -ENOENT;
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      return 0;
    };
    ops.create = [](const char* p, mode_t, fuse_file_info*) {
      self()->files_.insert(p);
      return 0;
    };
    ops.write = [](const char*, const char*, std::size_t n, off_t, fuse_file_info*) {
      return static_cast<int>(n);
    };
    ops.flush = [](const char*, fuse_file_info*) { return -EDQUOT; };
    char name[] = "halvic-test";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fs::create_directory(mountPoint_);
    // Mounted directly, which only root may, so that it can be unmounted the same way.
    if (::geteuid() != 0) return;
    fuse_ = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);  // fuse_new may have added to them
    if (fuse_ == nullptr) return;
    if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) return;
    mounted_ = true;
    loop_ = std::thread([this] { fuse_loop(fuse_); });
  }
  ~LateFailingFileSystem() {
    if (mounted_) {
      // Once the file system is gone, the loop finds its device closed by the kernel and
      // ends; only then is the device closed here, where nothing reads it any more.
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
      loop_.join();
      fuse_unmount(fuse_);
    }
    if (fuse_ != nullptr) fuse_destroy(fuse_);
  }
  bool mounted() const { return mounted_; }

 private:
  static LateFailingFileSystem* self() {
    return static_cast<LateFailingFileSystem*>(fuse_get_context()->private_data);
  }

  std::string mountPoint_;
  fuse* fuse_ = nullptr;
  bool mounted_ = false;
  std::thread loop_;
  std::set<std::string> files_;  // touched by the loop only
};

TEST_F(CliTest, WriteErrorReportedOnlyAtTheCloseIsAFailure) {
  LateFailingFileSystem late(path("mnt"));
  if (!late.mounted()) GTEST_SKIP() << "no file system in user space here (needs root and /dev/fuse)";
  writeFile(path("in.txt"), kSample852);
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", "-o", path("mnt/out.txt"), path("in.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path("mnt/out.txt") + ": nelze zapisovat výstup: " +
                       reason(EDQUOT) + "\n");
}
#endif

// The file-size limit makes the write fail, not the program die of SIGXFSZ: a job and the
// filter both write up to the limit, say so with text 35 and exit with 1.
TEST_F(CliTest, FileSizeLimitIsAWriteErrorInAJobAndInTheFilter) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("big.txt"), input);
  constexpr rlim_t kLimit = 1 << 20;
  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "filter" : "job");
    const std::string output = path(filter ? "filtered.txt" : "converted.txt");
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250"};
    if (!filter) args.insert(args.end(), {"-o", output, path("big.txt")});
    Program program(args);
    int in = -1, out = -1;
    if (filter) {
      in = open(path("big.txt").c_str(), O_RDONLY | O_CLOEXEC);
      out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      program.stdinFd(in).stdoutFd(out);
    }
    const Result r = program.fileSizeLimit(kLimit).run();
    if (filter) {
      close(in);
      close(out);
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(": nelze zapisovat výstup: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason(EFBIG)), std::string::npos) << r.err;
    // The filter's output has what went before; a job's file, not whole, is not put in place.
    if (filter) {
      EXPECT_TRUE(readFile(output) == translated(input.substr(0, kLimit), kPcLatin2, kWindows1250));
    } else {
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
}

}  // namespace
}  // namespace halvic
