// qel import as a user runs it: what it reads and what it writes, checked before anything
// is read, opened without waiting, written whole or not at all.
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A 16x16 grey ramp, as a PNG.
void WriteSmallPng(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, 16, 16, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(16 * x + y);
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// qel import in `dir`; a run that would wait forever is ended by an alarm.
ProgramRun Import(const TempDir& dir, const std::vector<std::string>& args,
                  const std::function<void()>& inChild = {}) {
  std::vector<std::string> all{"import"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgramBinary("qel", {}, dir.path(), all, [inChild] {
    ::alarm(120);
    if (inChild) inChild();
  });
}

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// OUT is refused before anything is read when it is not a file this run may replace: a device
// node or a FIFO stays what it is, and the picture is never written over.
TEST(ImportCommand, OutThatIsNoFileOrThePictureIsRefused) {
  TempDir dir;
  WriteSmallPng(dir / "ok.png");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  fs::create_directory(dir / "folder");
  fs::create_symlink("ok.png", dir / "link.png");
  const std::string picture = ReadFile(dir / "ok.png");
  const struct {
    std::string out;
    const char* said;
    mode_t kind;  // what must stand there after
  } cases[] = {
      {"null", "it is a device", S_IFCHR},
      {"fifo", "it is a FIFO", S_IFIFO},
      {"folder", "it is a folder", S_IFDIR},
      {"ok.png", "is the picture itself", S_IFREG},
      {"link.png", "is the picture itself", S_IFREG},
      {"missing/out.TEX", "no file can be made in", 0},
  };
  for (const auto& c : cases) {
    if (c.out == "null" && !device) continue;  // making a device node needs root
    SCOPED_TRACE(c.out);
    const ProgramRun run = Import(dir, {"ok.png", c.out, "--for", "flat"});
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("OUT"), std::string::npos) << run.err;
    struct stat st {};
    if (c.kind != 0) {
      ASSERT_EQ(::lstat((dir / c.out).c_str(), &st), 0);
      if (c.out != "link.png")
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
      else
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
  EXPECT_EQ(ReadFile(dir / "ok.png"), picture) << "the picture is as it was";
}

TEST(ImportCommand, PictureIsOpenedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.png");
  for (const char* picture : {"fifo.png", "folder.png"}) {
    SCOPED_TRACE(picture);
    const ProgramRun run = Import(dir, {picture, "out.TEX", "--for", "flat"});
    EXPECT_EQ(run.code, 65) << "ended at once, not by the alarm: " << run.err;
    EXPECT_NE(run.err.find(std::string(picture) + " is not a file"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.TEX"));
}

// A file-size limit makes the write fail as a write: exit 74 and a line, no half file, no
// temporary, and the file there before as it was.
TEST(ImportCommand, AFileSizeLimitFailsTheWriteWithALine) {
  TempDir dir;
  WriteSmallPng(dir / "ok.png");
  std::ofstream(dir / "out.TEX") << "before";
  const ProgramRun run = Import(dir, {"ok.png", "out.TEX", "--for", "flat"}, [] {
    const rlimit small{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_NE(run.err.find("cannot write out.TEX: File too large"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "out.TEX"), "before");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"ok.png", "out.TEX"})) << "no temporary";
}

}  // namespace
}  // namespace qel::test
