// The terminal display's question of which images a terminal shows: the answers read, the
// keys typed meanwhile kept, and a terminal that never answers given half blocks quickly,
// with nothing written but the question.
#include "displays/terminal/terminal_query.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/pty.h"

namespace qel {
namespace {

TEST(TerminalQuery, TheAnswersSayWhichImages) {
  // Kitty's reply alone settles nothing: by itself it gives kAuto, and the verdict comes once the
  // attributes reply, ended by its c, is there too. Sixel needs 4 as a whole parameter, so 62;4
  // gives kSixel but 64;14;22 gives kCells.
  const std::string kittyOk = "\x1b_Gi=31;OK\x1b\\", kittyNo = "\x1b_Gi=31;EINVAL:bad\x1b\\";
  const struct {
    const char* name;
    std::string input;
    TerminalImage image;
    // What is left of the input with the complete answers taken out: a, b and c typed around two
    // answers join as "abc", while a reply without its final c stays whole.
    std::string rest;
  } cases[] = {
      {"kitty", kittyOk + "\x1b[?62;c", TerminalImage::kKitty, ""},
      {"kitty refusing", kittyNo + "\x1b[?62;c", TerminalImage::kCells, ""},
      {"sixel among the attributes", "\x1b[?63;1;2;4;6;9;15;22c", TerminalImage::kSixel, ""},
      {"sixel last", "\x1b[?62;4c", TerminalImage::kSixel, ""},
      {"no sixel (a 4 within 14)", "\x1b[?64;14;22c", TerminalImage::kCells, ""},
      {"plain", "\x1b[?1;2c", TerminalImage::kCells, ""},
      {"keys typed around the answers", "a" + kittyOk + "b\x1b[?62c" + "c", TerminalImage::kKitty,
       "abc"},
      {"only kitty's so far", kittyOk, TerminalImage::kAuto, ""},
      {"the attributes cut off", "\x1b[?62;", TerminalImage::kAuto, "\x1b[?62;"},
      {"nothing", "", TerminalImage::kAuto, ""},
  };
  for (const auto& c : cases) {
    std::string rest;
    EXPECT_EQ(ImageOfAnswers(c.input, rest), c.image) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

TEST(TerminalQuery, ATerminalThatNeverAnswersGetsHalfBlocks) {
  const test::RawPty pty;
  ASSERT_TRUE(pty.Opened());
  std::string typed;
  // Nothing is written to the master side, so the 150 ms run out; the result must then be a
  // decided kCells, not kAuto.
  const TerminalImage image =
      AskTerminal(pty.slave, pty.slave, true, std::chrono::milliseconds(150), typed);
  EXPECT_EQ(image, TerminalImage::kCells);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(pty.Written(), ImageQuery(true)) << "nothing but the question reached the terminal";
}

TEST(TerminalQuery, AnAnswerEndsTheWaitAndKeysTypedAreKept) {
  const test::RawPty pty;
  ASSERT_TRUE(pty.Opened());
  const std::string answer = "x\x1b[?62;4c";
  // Written before the question because this one thread then waits inside AskTerminal; a short
  // write would lose the closing c.
  ASSERT_EQ(::write(pty.master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  std::string typed;
  // The five seconds are only a ceiling, as the reply is already there to read.
  EXPECT_EQ(AskTerminal(pty.slave, pty.slave, false, std::chrono::seconds(5), typed),
            TerminalImage::kSixel);
  EXPECT_EQ(typed, "x");
}

}  // namespace
}  // namespace qel
