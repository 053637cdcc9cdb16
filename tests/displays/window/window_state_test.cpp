// The window's state handed from one effect to the next: its one line read back as written,
// anything else refused, and only a file with no name (the one qel makes) ever written.
#include "displays/window/window_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/support.h"

namespace qel {
namespace {

TEST(WindowStateText, ReadsBackWhatItWrites) {
  for (const WindowState& s :
       {WindowState{true, -20, 35, 960, 720, true, true},
        WindowState{false, 0, 0, 320, 240, false, true},
        WindowState{true, 0, 0, 960, 720, true, false}}) {  // fullscreen from the start: no place
    EXPECT_EQ(ParseWindowState(FormatWindowState(s)), s) << FormatWindowState(s);
  }
  EXPECT_EQ(FormatWindowState({true, 1, 2, 3, 4, false, true}),
            "fullscreen=1 x=1 y=2 width=3 height=4 keys=0 placed=1\n");
}

TEST(WindowStateText, RefusesAnythingElse) {
  for (const char* text :
       {"", "\n", "fullscreen=1 x=1 y=2 width=3 height=4 keys=0 placed=1",  // no end
        "fullscreen=2 x=1 y=2 width=3 height=4 keys=0 placed=1\n",
        "fullscreen=1 x=1 y=2 width=0 height=4 keys=0 placed=1\n",
        "fullscreen=1 x=1 y=2 width=3 height=99999999 keys=0 placed=1\n",
        "fullscreen=1 x=1 y=2 width=3 height=4\n",
        "fullscreen=1 x=1 y=2 width=3 height=4 keys=0 placed=1 more=1\n",
        "fullscreen=1 x=1 y=2 width=3 height=4 keys=0 placed=2\n",
        "fullscreen=1 y=2 x=1 width=3 height=4 keys=0 placed=1\n",
        "fullscreen=1 x=1x y=2 width=3 height=4 keys=0 placed=1\n",
        "fullscreen=1  x=1 y=2 width=3 height=4 keys=0 placed=1\n"}) {
    EXPECT_EQ(ParseWindowState(text), std::nullopt) << text;
  }
}

// The file as qel hands it on: made, unlinked, open.
class HandedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fd = ::open((dir / "state").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink((dir / "state").c_str()), 0);
  }
  void TearDown() override { ::close(fd); }
  test::TempDir dir;
  int fd = -1;
};

TEST_F(HandedFile, EachEffectReadsWhatTheOneBeforeLeft) {
  EXPECT_EQ(ReadWindowState(fd), std::nullopt) << "the first finds nothing";
  const WindowState first{true, 10, 20, 1000, 800, true}, second{false, 5, 6, 640, 480, true};
  ASSERT_TRUE(WriteWindowState(fd, first));
  EXPECT_EQ(ReadWindowState(fd), first);
  ASSERT_TRUE(WriteWindowState(fd, second));  // shorter: nothing of the first is left after it
  EXPECT_EQ(ReadWindowState(fd), second);
}

// A descriptor that names anything else (a file of the user's, left open; a pipe; nothing)
// is never written, so a stray QEL_WINDOW cannot damage a file.
TEST(WindowStateFile, OnlyAFileWithNoNameIsWritten) {
  test::TempDir dir;
  const std::string named = dir / "mine.txt";
  const int fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "mine\n", 5), 5);
  EXPECT_FALSE(WriteWindowState(fd, {}));
  EXPECT_EQ(ReadWindowState(fd), std::nullopt);
  ::close(fd);
  EXPECT_EQ(test::ReadFile(named), "mine\n");
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  EXPECT_FALSE(WriteWindowState(pipe[1], {}));
  EXPECT_EQ(ReadWindowState(pipe[0]), std::nullopt);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_FALSE(WriteWindowState(1000000, {}));
}

}  // namespace
}  // namespace qel
