/*
 * Runs ShowCredits through RunMain on the fixture's machine, once to the end and once with
 * Ctrl-Break already pending. The first run compares the console's lines with the expected text,
 * then the text screen with those same lines. The second checks the exit code and what reached the
 * screen before the break.
 */
#include "common/credits.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

using Credits = MachineTest;

TEST_F(Credits, SevenLinesCharacterForCharacter) {
  SetMode(0x03);
  console->calls.clear();
  EXPECT_EQ(RunMain(ShowCredits), 0);
  const std::vector<std::string> lines = console->Lines();
  // Fatal on a mismatch, since the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 8U) << "seven lines, each with its line end";
  EXPECT_EQ(lines.back(), "");
  const struct {
    const char* text;
    size_t length;
  } fixed[] = {{" -= coded by M0RiLX.J4X.vukl =- ", 32},
               {"", 0},
               {" greetinx kicking out to : ", 27},
               {" all membaz of J4X ", 19},
               {" all membaz of vukl ", 20}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i], fixed[i].text) << "line " << i + 1;
    EXPECT_EQ(lines[i].size(), fixed[i].length) << "line " << i + 1;
  }
  // Only the shape of the address is fixed: 15 characters before it, 11 in it and a closing space
  // make the 27 expected below.
  const std::regex points(" all Points of [0-9]:[0-9]{4}/[0-9]{4} ");
  for (size_t i = 5; i < 7; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], points)) << "line " << i + 1 << ": '" << lines[i] << "'";
    EXPECT_EQ(lines[i].size(), 27U) << "line " << i + 1;
  }
  EXPECT_NE(lines[5], lines[6]) << "two different node addresses";

  // On the text screen: rows 1 to 7 from column 1, the cursor at the start of row 8.
  for (int row = 0; row < 7; ++row) {
    std::string cells;
    // Read cell by cell so that trailing spaces count.
    for (int c = 0; c < static_cast<int>(lines[row].size()); ++c) cells += m->text.At(c, row);
    EXPECT_EQ(cells, lines[row]) << "row " << row + 1;
  }
  EXPECT_EQ(m->text.Line(1), "") << "row 2 stays empty";
  EXPECT_EQ(m->text.Row(), 7);
  EXPECT_EQ(m->text.Column(), 0);
}

TEST_F(Credits, CtrlBreakActsAtTheFirstLineEnd) {
  SetMode(0x03);
  m->CtrlBreak();
  EXPECT_EQ(RunMain(ShowCredits), 255);
  EXPECT_EQ(report, "") << "no error line after a Ctrl-Break";
  // The printed line ends in a space, which Line leaves off.
  EXPECT_EQ(m->text.Line(0), " -= coded by M0RiLX.J4X.vukl =-");
  EXPECT_EQ(m->text.Line(1), "^C");
  for (int row = 2; row < 25; ++row) EXPECT_EQ(m->text.Line(row), "") << "row " << row + 1;
}

}  // namespace
}  // namespace qel::test
