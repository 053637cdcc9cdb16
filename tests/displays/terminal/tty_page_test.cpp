// The text page on a terminal: its bytes played on a small model of a terminal that knows
// only what the page may send (CR, LF scrolling at the bottom, cursor up, cursor forward,
// erase below), or on a dumb one, which knows CR and LF alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"

namespace qel::test {
namespace {

struct TerminalModel {
  explicit TerminalModel(int rows, bool dumb = false) : screen(rows), dumb(dumb) {}
  std::vector<std::string> screen;
  bool dumb;
  int row = 0, column = 0;

  void Play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        if (++row == static_cast<int>(screen.size())) {
          screen.erase(screen.begin());
          screen.emplace_back();
          --row;
        }
      } else if (c == '\x1b') {
        ASSERT_FALSE(dumb) << "an escape sequence sent to a dumb terminal";
        ASSERT_EQ(bytes[++i], '[');
        int n = 0;
        while (bytes[i + 1] >= '0' && bytes[i + 1] <= '9') n = n * 10 + (bytes[++i] - '0');
        const char op = bytes[++i];
        if (op == 'A') {
          row = std::max(0, row - n);
        } else if (op == 'C') {
          column += n;
        } else if (op == 'J') {
          screen[row].resize(std::min<size_t>(screen[row].size(), column));
          for (size_t r = row + 1; r < screen.size(); ++r) screen[r].clear();
        } else {
          FAIL() << "unexpected escape " << op;
        }
      } else {
        std::string& line = screen[row];
        if (line.size() <= static_cast<size_t>(column)) line.resize(column + 1, ' ');
        line[column++] = c;
      }
    }
  }
};

TEST(TtyPage, WhatStoodAboveStaysAndAClearStartsBelow) {
  TerminalModel t(12);
  t.Play("$ qel run flat zoom\r\nflat: a plane. Esc ends it.\r\n");
  TtyPage page;
  // flat: the progress line rewritten in place, then the credits after a clear.
  t.Play(page.Clear());
  for (const char* progress : {"1 / 128", "128 / 128"}) {
    t.Play(page.MoveTo(0, 0));
    t.Play(page.Put(progress));
    t.Play(page.LineEnd());
  }
  t.Play(page.Clear());
  t.Play(page.Put(" -= coded by =-"));
  t.Play(page.LineEnd());
  t.Play(page.LineEnd());
  t.Play(page.Put(" greetings"));
  t.Play(page.LineEnd());
  t.Play(page.Leave());
  t.Play("zoom: a grid. Esc ends it.\r\n");
  // zoom's page: text written out of order, the cursor left high.
  TtyPage zoom;
  t.Play(zoom.Clear());
  t.Play(zoom.MoveTo(2, 2));
  t.Play(zoom.Put("low"));
  t.Play(zoom.MoveTo(4, 0));
  t.Play(zoom.Put("top"));
  t.Play(zoom.Leave());
  t.Play("$ ");
  EXPECT_EQ(t.screen, (std::vector<std::string>{
                          "$ qel run flat zoom", "flat: a plane. Esc ends it.", "128 / 128",
                          " -= coded by =-", "", " greetings", "zoom: a grid. Esc ends it.",
                          "    top", "", "  low", "$ ", ""}));
}

TEST(TtyPage, APageTallerThanTheTerminalScrollsWithIt) {
  TerminalModel t(4);
  TtyPage page;
  t.Play(page.Clear());
  for (const char* line : {"one", "two", "three", "four", "five"}) {
    t.Play(page.Put(line));
    t.Play(page.LineEnd());
  }
  EXPECT_EQ(t.screen, (std::vector<std::string>{"three", "four", "five", ""}));
  // The text screen scrolls at its own bottom row, 24: the page stays one line above the cursor.
  TerminalModel tall(30);
  TtyPage scrolled;
  for (int i = 0; i < 30; ++i) {
    tall.Play(scrolled.Put("line " + std::to_string(i)));
    tall.Play(scrolled.LineEnd());
  }
  tall.Play(scrolled.MoveTo(0, 23));
  tall.Play(scrolled.Put("LAST"));
  EXPECT_EQ(tall.screen[28], "LAST 29") << "row 23 of the text screen is the line above its cursor";
}

// TERM=dumb: text and line ends only. flat's progress line is written over in place, each
// line written stays, out of order too, and what stood above stays.
TEST(TtyPage, ADumbTerminalGetsTextAndLineEndsOnly) {
  TerminalModel t(12, true);
  t.Play("$ qel run flat zoom\r\nflat: a plane. Esc ends it.\r\n");
  TtyPage page(true);
  t.Play(page.Clear());
  for (const char* progress : {"1 / 128", "12 / 128", "128 / 128"}) {
    t.Play(page.MoveTo(0, 0));
    t.Play(page.Put(progress));
    t.Play(page.LineEnd());
  }
  t.Play(page.Clear());
  t.Play(page.Put(" -= coded by =-"));
  t.Play(page.LineEnd());
  t.Play(page.LineEnd());
  t.Play(page.Put(" greetings"));
  t.Play(page.LineEnd());
  t.Play(page.Leave());
  t.Play("zoom: a grid. Esc ends it.\r\n");
  TtyPage zoom(true);
  t.Play(zoom.Clear());
  t.Play(zoom.MoveTo(2, 2));
  t.Play(zoom.Put("low"));
  t.Play(zoom.MoveTo(4, 0));  // no way up: a line of its own
  t.Play(zoom.Put("top"));
  t.Play(zoom.Leave());
  t.Play("$ ");
  EXPECT_EQ(t.screen, (std::vector<std::string>{
                          "$ qel run flat zoom", "flat: a plane. Esc ends it.", "128 / 128",
                          " -= coded by =-", "", " greetings", "zoom: a grid. Esc ends it.", "", "",
                          "  low", "    top", "$ "}));
}

}  // namespace
}  // namespace qel::test
