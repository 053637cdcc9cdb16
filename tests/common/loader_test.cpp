/*
 * Checks reading a palette and pixels from an image file into memory, sending the palette to the
 * display's colour table, and opening, seeking, reading and closing files by handle. The fixture
 * gives each test its own folder and two buffers; Load fills them and turns an error stop into a
 * number to compare. Later tests call the Dos functions directly, where 0 is success and other
 * results are error codes. Two tests fork a child for conditions the test process must not take on
 * itself, and read the result from its exit status.
 */
#include "common/loader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

using Bytes = std::vector<uint8_t>;

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // Truncating matters where a name is written again: the 1000-byte case follows the 5000-byte one
  // and must not keep its tail.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A palette image file with a recognisable header, palette and pixel block.
Bytes ImageFile(size_t length, uint8_t header = 0x5A) {
  Bytes file(length);
  for (size_t i = 0; i < length; ++i) {
    // Values depend on the offset, so a block read from the wrong place shows up. The palette
    // begins at 32 with 32 * 7 + 1 = 225, the pixels at 800 with 10405 mod 256 = 165.
    if (i < 32)
      file[i] = header;
    else if (i < 800)
      file[i] = static_cast<uint8_t>(i * 7 + 1);
    else if (i < 800 + 1024)
      file[i] = static_cast<uint8_t>(i * 13 + 5);
    else
      file[i] = 0xEE;  // past the pixel block: must be ignored
  }
  return file;
}

// Each test runs in a fresh folder of its own, as the programs run in the data folder.
class Loader : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Not zeros: a byte that the load should clear but leaves alone keeps 0xAA and fails the
    // comparison with 0.
    palette.assign(768, 0xAA);
    pixels.assign(1024, 0xAA);
  }
  // Loads "goldbob.raw" as goldbob does; returns the error stop's code, 0 if none.
  int Load(const char* name = "goldbob.raw") {
    try {
      LoadImage(name, palette.data(), pixels.data(), 1024);
    } catch (const Halt& halt) {
      // Kept after the return for tests that check the texts; a load that succeeds leaves the
      // earlier texts as they were.
      report = halt.report;
      detail = halt.detail;
      return halt.code;
    }
    return 0;
  }

  // Must stay declared before here, which takes its path: it is constructed first and destroyed
  // last.
  TempDir dir;
  InDir here{dir.path()};
  Bytes palette, pixels;
  std::string detail;
};

TEST_F(Loader, ReadsPaletteAndPixelsWhateverTheLength) {
  const Bytes full = ImageFile(1824);
  const struct {
    const char* what;
    size_t length;
    // 500 bytes less the 32 of header leave 468 for the palette, and 1000 less 800 leave 200
    // pixels. The rest must become 0, without an error stop.
    size_t paletteBytes, pixelBytes;  // how many of each the file supplies
  } cases[] = {{"complete", 1824, 768, 1024},
               {"longer", 5000, 768, 1024},
               {"pixels cut short", 1000, 768, 200},
               {"exactly 800 bytes", 800, 768, 0},
               {"palette cut short", 500, 468, 0},
               {"header only", 32, 0, 0},
               {"empty", 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("goldbob.raw", ImageFile(c.length));
    // Filled afresh, as zeros left by one short file would hide a missing clear in the next case.
    palette.assign(768, 0xAA);
    pixels.assign(1024, 0xAA);
    ASSERT_EQ(Load(), 0) << detail;
    for (size_t i = 0; i < 768; ++i) {
      ASSERT_EQ(palette[i], i < c.paletteBytes ? full[32 + i] : 0) << "palette byte " << i;
    }
    for (size_t i = 0; i < 1024; ++i) {
      ASSERT_EQ(pixels[i], i < c.pixelBytes ? full[800 + i] : 0) << "pixel " << i;
    }
  }
}

TEST_F(Loader, AnyHeaderIsAccepted) {
  for (uint8_t header : {0x00, 0xFF, 0x51}) {
    WriteBytes("goldbob.raw", ImageFile(1824, header));
    ASSERT_EQ(Load(), 0) << int{header};
    EXPECT_EQ(palette[0], ImageFile(1824)[32]);
  }
}

TEST_F(Loader, UploadDropsTheTwoLowBits) {
  Bytes levels(768, 0);
  const struct {
    uint8_t level, dac;
  } cases[] = {{255, 63}, {252, 63}, {251, 62}, {4, 1}, {3, 0}, {128, 32}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    levels[3 * i] = cases[i].level;
    levels[3 * i + 1] = cases[i].level;
    // Blue gets the opposite level, so a channel mix-up is noticed: level 3 gives red and green 0
    // but blue 252 >> 2 = 63.
    levels[3 * i + 2] = 255 - cases[i].level;
  }
  SetMode(0x13);
  UploadPalette(levels.data());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(m->dac[i].red, cases[i].dac) << int{cases[i].level};
    EXPECT_EQ(m->dac[i].green, cases[i].dac) << int{cases[i].level};
    EXPECT_EQ(m->dac[i].blue, (255 - cases[i].level) >> 2) << int{cases[i].level};
  }
  EXPECT_EQ(m->dac[255], (Rgb6{0, 0, 0})) << "every entry is written, the last too";
}

TEST_F(Loader, MissingFileIsErrorStop2NamingFileAndFolder) {
  EXPECT_EQ(Load(), 2);
  EXPECT_TRUE(IsErrorStopLine(report, 2));
  EXPECT_EQ(detail, "qel: cannot open goldbob.raw in " + dir.path() + ": no such file");
  // SetUp filled the buffer with 0xAA, so this shows that the palette is cleared even when the
  // open fails.
  EXPECT_TRUE(std::all_of(palette.begin(), palette.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Loader, WhatIsNotARegularFileIsAccessDenied) {
  ASSERT_EQ(::mkdir("goldbob.raw", 0755), 0);
  EXPECT_EQ(Load(), 5);
  EXPECT_NE(detail.find("goldbob.raw"), std::string::npos) << detail;
  EXPECT_NE(detail.find("access denied"), std::string::npos) << detail;
  ASSERT_EQ(::rmdir("goldbob.raw"), 0);

  // Nobody writes to the FIFO: a blocking open would wait forever.
  ASSERT_EQ(::mkfifo("goldbob.raw", 0644), 0);
  ::alarm(10);
  // If the open blocks, the alarm signal ends the whole test process after ten seconds instead of
  // letting the run hang.
  EXPECT_EQ(Load(), 5);
  ::alarm(0);
  ASSERT_EQ(::unlink("goldbob.raw"), 0);

  // The link leads to a character device, so it is the target's type that decides.
  ASSERT_EQ(::symlink("/dev/null", "goldbob.raw"), 0);
  EXPECT_EQ(Load(), 5) << "a device";
}

TEST_F(Loader, UnreadableFileIsAccessDenied) {
  WriteBytes("goldbob.raw", ImageFile(1824));
  ASSERT_EQ(::chmod("goldbob.raw", 0), 0);
  // The child may run as another user, who must be able to search the folder; otherwise the
  // refusal could come from the folder and not from the file's mode 0.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root reads every file, so the open runs in a child that has given root up.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 100 marks a failed change of user, distinct from the expected 5. Leaving by _exit runs no
    // fixture destructors or exit handlers in the child's copy.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
    ::_exit(Load());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST_F(Loader, NamesMatchWithoutRegardToCase) {
  Bytes upper = ImageFile(1824), exact = ImageFile(1824), mixed = ImageFile(1824);
  // Byte 800 is the first pixel, so pixels[0] tells which of the three files was loaded.
  upper[800] = 1;
  exact[800] = 2;
  mixed[800] = 3;
  WriteBytes("GOLDBOB.RAW", upper);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(pixels[0], 1) << "the name in other case is found";
  WriteBytes("GoldBob.Raw", mixed);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(pixels[0], 1) << "of two other spellings, the first in sorted order";
  // Written last, because once it exists it wins for this name over the sorted choice.
  WriteBytes("goldbob.raw", exact);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(pixels[0], 2) << "the exact spelling first";
  EXPECT_EQ(Load("GOLDBOB.raw"), 0);
  EXPECT_EQ(pixels[0], 1) << "GOLDBOB.RAW sorts before GoldBob.Raw and goldbob.raw";
  EXPECT_EQ(Load("goldbob.ra"), 2) << "only the whole name matches";
}

// The paired non-letters differ by 32, just as a letter's two cases do, so a comparison that
// merely ignored that bit would wrongly match them.
TEST_F(Loader, EveryLetterMatchesItsOtherCaseAndNothingElse) {
  struct Case {
    std::string onDisk, asked;
    bool found;
  };
  std::vector<Case> cases = {
      {"QEL-ZOOM.TEX", "qel-zoom.TEX", true},
      {"qel-flat.tex", "QEL-FLAT.TEX", true},
      // The characters just outside A-Z and a-z are not letters: '@' and '`', '[' and '{'.
      {"@", "`", false},
      {"`", "@", false},
      {"[", "{", false},
      {"{", "[", false},
      {"A@", "a`", false},
      {"Z[", "z{", false}};
  for (char c = 'A'; c <= 'Z'; ++c) {
    const char lower = static_cast<char>(c - 'A' + 'a');
    // The letter stands on both sides of the dot, so name and extension are both tried, in either
    // direction.
    cases.push_back({std::string{c, '.', c}, std::string{lower, '.', lower}, true});
    cases.push_back({std::string{lower, '.', lower}, std::string{c, '.', c}, true});
  }
  for (const auto& c : cases) {
    WriteBytes(c.onDisk, Bytes{1});
    FileHandle handle = -1;
    EXPECT_EQ(DosOpen(c.asked, handle), c.found ? 0 : 2) << c.onDisk << " asked as " << c.asked;
    if (handle >= 0) DosClose(handle);
    // Left in place, "@" would be found by its exact name when the next case asks for it.
    ASSERT_EQ(::unlink(c.onDisk.c_str()), 0);
  }
}

using DosFiles = Loader;

TEST_F(DosFiles, SeekPastTheEndThenReadFindsNothing) {
  WriteBytes("small", Bytes{1, 2, 3});
  FileHandle handle = -1;
  ASSERT_EQ(DosOpen("small", handle), 0);
  uint8_t buffer[8] = {};
  // Not 0, so the check below shows that DosRead sets the count itself.
  uint16_t read = 99;
  EXPECT_EQ(DosSeek(handle, 100000), 0);
  EXPECT_EQ(DosRead(handle, buffer, 8, read), 0);
  EXPECT_EQ(read, 0);
  // From offset 1 of three bytes, 2 and 3 remain, so the count is 2 although 8 were asked for.
  EXPECT_EQ(DosSeek(handle, 1), 0);
  EXPECT_EQ(DosRead(handle, buffer, 8, read), 0);
  EXPECT_EQ(read, 2) << "a short read is no error";
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(DosClose(handle), 6) << "closed twice";
}

TEST_F(DosFiles, OnlyHandlesOpenedHereAreUsed) {
  uint8_t buffer[4];
  uint16_t read = 0;
  // 0, 1 and 2 are normally open in the process, but DosOpen did not hand them out, so they are
  // refused with 6 too.
  for (FileHandle handle : {-1, 0, 1, 2, 12345}) {
    EXPECT_EQ(DosRead(handle, buffer, 4, read), 6) << handle;
    EXPECT_EQ(DosSeek(handle, 0), 6) << handle;
    EXPECT_EQ(DosClose(handle), 6) << handle;
  }
  EXPECT_EQ(::write(1, "", 0), 0) << "standard output is still open";
}

TEST_F(DosFiles, FolderPartsAndTooManyOpenFiles) {
  FileHandle handle = -1;
  EXPECT_EQ(DosOpen("no-such-folder/goldbob.raw", handle), 3);
  WriteBytes("plain", Bytes{1});
  EXPECT_EQ(DosOpen("plain/goldbob.raw", handle), 3) << "a file is not a folder";
  EXPECT_EQ(DosOpen("", handle), 2);
  ASSERT_EQ(::mkdir("Sub", 0755), 0);
  WriteBytes("Sub/DATA.BIN", Bytes{7});
  ASSERT_EQ(DosOpen("Sub/data.bin", handle), 0) << "the last part is matched by case";
  EXPECT_EQ(DosClose(handle), 0);

  // With no descriptor left, the open fails with code 4 (in a child, to keep ours).
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A limit of 0 refuses new descriptors only; those already open stay usable. The file exists,
    // so 4 cannot be mistaken for not found.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    FileHandle h = -1;
    ::_exit(DosOpen("plain", h));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

}  // namespace
}  // namespace qel::test
