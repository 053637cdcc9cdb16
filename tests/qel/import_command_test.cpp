// qel import as a user runs it: what it reads and what it writes, checked before anything
// is read, opened without waiting, written whole or not at all.
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

// The preview is checked as OUT is, and before anything is read: never the picture, never
// OUT (under any of its names), never a device, a FIFO or a folder; nothing is written.
TEST(ImportCommand, APreviewIsCheckedAsOutIs) {
  TempDir dir;
  WriteSmallPng(dir / "ok.png");
  std::ofstream(dir / "old.TEX") << "before";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  fs::create_directory(dir / "folder");
  fs::create_symlink("old.TEX", dir / "link.png");
  const std::string picture = ReadFile(dir / "ok.png");
  const struct {
    std::string out, preview;
    const char* said;
  } cases[] = {
      {"new.TEX", "ok.png", "--preview: 'ok.png' is the picture itself"},
      {"new.TEX", "new.TEX", "--preview: 'new.TEX' is OUT itself"},
      {"new.TEX", "./new.TEX", "--preview: './new.TEX' is OUT itself"},
      {"new.TEX", "folder/../new.TEX", "--preview: 'folder/../new.TEX' is OUT itself"},
      {"old.TEX", "link.png", "--preview: 'link.png' is OUT itself"},
      {"new.TEX", "fifo", "--preview: cannot write to 'fifo': it is a FIFO"},
      {"new.TEX", "folder", "--preview: cannot write to 'folder': it is a folder"},
      {"new.TEX", "null", "--preview: cannot write to 'null': it is a device"},
  };
  for (const auto& c : cases) {
    if (c.preview == "null" && !device) continue;  // making a device node needs root
    SCOPED_TRACE(c.out + " --preview " + c.preview);
    const ProgramRun run = Import(dir, {"ok.png", c.out, "--for", "flat", "--preview", c.preview});
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "new.TEX")) << "nothing written";
    EXPECT_EQ(ReadFile(dir / "old.TEX"), "before");
    EXPECT_EQ(ReadFile(dir / "ok.png"), picture);
  }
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

// ---- a JPEG scan bomb

// Bits of entropy-coded data, top bit first, a 0xFF byte followed by a stuffed 0, the last
// byte filled with ones.
class EntropyBits {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | ((value >> i) & 1));
      if (++bits_ == 8) Flush();
    }
  }
  void Zeros(size_t count) {
    for (; count > 0 && bits_ != 0; --count) Put(0, 1);
    bytes_.append(count / 8, '\0');
    Put(0, static_cast<int>(count % 8));
  }
  std::string Done() {
    while (bits_ != 0) Put(1, 1);
    return bytes_;
  }

 private:
  void Flush() {
    bytes_ += static_cast<char>(byte_);
    if (byte_ == 0xFF) bytes_ += '\0';
    byte_ = 0;
    bits_ = 0;
  }
  std::string bytes_;
  uint8_t byte_ = 0;
  int bits_ = 0;
};

std::string Segment(uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         body;
}

// A flat grey (128) `side` x `side` picture as a progressive JPEG, by the bytes, with the scans
// an encoder's simple progression gives a grey picture: every coefficient is 0, so each DC
// scan is a bit a block and each AC scan a few runs of blocks with nothing in them. Then its
// second scan, with the tables before it, again `again` times before its end marker.
std::string FlatGreyProgressive(uint16_t side, int again) {
  const uint32_t blocks = uint32_t{side / 8u} * (side / 8u);
  const std::string quantisation = Segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  const std::string frame =
      Segment(0xC2, std::string{8, static_cast<char>(side >> 8), static_cast<char>(side & 0xFF),
                                static_cast<char>(side >> 8), static_cast<char>(side & 0xFF), 1, 1,
                                0x11, 0});
  // DC: one code, 0, for a difference of nothing. AC: a code for each run of 2^r blocks with
  // nothing in them, r bits of the run's length after it: 0 for the longest (r = 14), five
  // bits from 10000 for r from 0 to 13.
  std::string dcCounts(16, '\0'), acCounts(16, '\0'), acSymbols(1, '\xE0');
  dcCounts[0] = 1;
  acCounts[0] = 1;
  acCounts[4] = 14;
  for (int r = 0; r < 14; ++r) acSymbols += static_cast<char>(r << 4);
  const std::string dcTable =
      Segment(0xC4, std::string(1, '\x00') + dcCounts + std::string(1, '\0'));
  const std::string acTable = Segment(0xC4, std::string(1, '\x10') + acCounts + acSymbols);
  auto scan = [&](int first, int last, int high, int low) {
    const std::string header =
        Segment(0xDA, std::string{1, 1, 0, static_cast<char>(first), static_cast<char>(last),
                                  static_cast<char>(high << 4 | low)});
    EntropyBits bits;
    if (first == 0) {
      bits.Zeros(blocks);  // the first pass's code 0, or the refinement's bit 0, a block
    } else {
      for (uint32_t left = blocks; left > 0;) {
        const uint32_t run = std::min<uint32_t>(left, 32767);
        const int r = std::bit_width(run) - 1;
        if (r == 14) {
          bits.Put(0, 1);
        } else {
          bits.Put(16 + static_cast<uint32_t>(r), 5);
        }
        bits.Put(run - (1U << r), r);
        left -= run;
      }
    }
    return header + bits.Done();
  };
  const std::string second = acTable + scan(1, 5, 0, 2);
  std::string jpeg = "\xFF\xD8" + quantisation + frame + dcTable + scan(0, 0, 0, 1) + second +
                     acTable + scan(6, 63, 0, 2) + acTable + scan(1, 63, 2, 1) + scan(0, 0, 1, 0) +
                     acTable + scan(1, 63, 1, 0);
  for (int i = 0; i < again; ++i) jpeg += second;
  return jpeg + "\xFF\xD9";
}

// Where a scan bomb is refused: a 16384x16384 progressive JPEG, which would be held whole,
// from its header; a smaller one, at its first scan out of order. Each within 100 MB (but
// under the address sanitizer, which needs more address space than that for itself) and with
// a deadline only for a hang. The small picture, whole, shows the bytes are a JPEG.
TEST(ImportCommand, AScanBombIsRefused) {
  const struct {
    uint16_t side;
    int again;
    int code;
    const char* said;
  } cases[] = {
      {16384, 2000, 65,
       "is a progressive JPEG of 16384x16384 pixels; qel import takes at most 67108864"},
      {1024, 2000, 65, "is a damaged JPEG picture (Inconsistent progression sequence"},
      {64, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " on a side, its second scan " + std::to_string(c.again) +
                 " more times");
    TempDir dir;
    const std::string bomb = FlatGreyProgressive(c.side, c.again);
    if (c.side == 16384) {
      EXPECT_GT(bomb.size(), 1'000'000U);
      EXPECT_LT(bomb.size(), 2'000'000U) << "about 1.3 MB";
    }
    WriteBytes(dir / "bomb.jpg", bomb);
    const ProgramRun run = Import(dir, {"bomb.jpg", "out.TEX", "--for", "flat"}, [] {
      ::alarm(600);
#ifndef __SANITIZE_ADDRESS__
      const rlimit memory{100 << 20, 100 << 20};
      ::setrlimit(RLIMIT_AS, &memory);
#endif
    });
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.said != nullptr) {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(dir / "out.TEX"));
    }
  }
}

}  // namespace
}  // namespace qel::test
