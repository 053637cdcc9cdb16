// The window's on-screen display without a window: its words (the page's), how a line is
// broken to fit, where the band goes for each shape of window, and how long a line stays.
#include "displays/window/window_osd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// The page's words for the same states (web/osd.js and web/qel.js): the window's must match.
TEST(OsdWords, AreThePagesWords) {
  EXPECT_EQ(OsdState({}, std::nullopt), "");
  EXPECT_EQ(OsdState({true, 240, -1}, 2),
            "paused at 240 \u00b7 \u00bd\u00d7 \u00b7 \u25CF REC 0:02");
  EXPECT_EQ(OsdState({false, 240, 2}, std::nullopt), "4\u00d7");
  EXPECT_EQ(OsdState({false, 0, 0}, 75), "\u25CF REC 1:15");
  EXPECT_EQ(OsdReadout(100, 70, 17, {12, 40, 63}),
            "100,70 \u00b7 colour 17 \u00b7 DAC 12,40,63 \u00b7 #30A2FF");
  // From the host's table: every hold key the window has (the first two), the shot, the
  // recording and the last seconds.
  EXPECT_EQ(
      OsdKeys(),
      "Pause or Ctrl+S holds \u00b7 F12 shoots \u00b7 Shift+F12 records \u00b7 Ctrl+F12 saves "
      "the last seconds");
}

// One unit a character (a code point), so that the breaks are plain to read.
int Characters(std::string_view s) {
  int n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(OsdWrap, BreaksBetweenPartsThenAtSpacesThenWithinAWord) {
  const struct {
    const char* text;
    int width;
    std::vector<std::string> lines;
    const char* why;
  } cases[] = {
      {"paused at 240 \u00b7 \u00bd\u00d7",
       40,
       {"paused at 240 \u00b7 \u00bd\u00d7"},
       "fits whole"},
      {"paused at 240 \u00b7 \u00bd\u00d7 \u00b7 \u25CF REC 0:02",
       16,
       {"paused at 240", "\u00bd\u00d7 \u00b7 \u25CF REC 0:02"},
       "between parts, parts kept together"},
      {"Pause or Ctrl+S holds \u00b7 F12 shoots",
       16,
       {"Pause or Ctrl+S", "holds", "F12 shoots"},
       "a part wider than a line at its spaces"},
      {"saved shadebob-20261225-120000.png",
       12,
       {"saved", "shadebob-202", "61225-120000", ".png"},
       "a word wider than a line cut"},
      {"\u25CF\u25CF\u25CF", 1, {"\u25CF", "\u25CF", "\u25CF"}, "never inside a character"},
      {"", 10, {}, "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> lines = WrapText(c.text, c.width, Characters);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) EXPECT_LE(Characters(line), c.width) << line;
  }
}

// In the bars where they are wide or tall enough, else over the picture's corner; never
// outside the window, and in the bars never over the picture.
TEST(OsdPlaceTest, InTheBarsElseOverThePicture) {
  const struct {
    int width, height;
    bool over;
    const char* why;
  } cases[] = {
      {1920, 1080, false, "fullscreen at 16:9: the side bars"},
      {800, 1000, false, "a tall window: the bar above"},
      {1280, 1024, true, "5:4: the bar above too low for two lines"},
      {960, 720, true, "4:3: no bars"},
      {1000, 720, true, "side bars too narrow for a line"},
      {320, 240, true, "the smallest window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const PictureRect picture = FitWindow(c.width, c.height);
    const OsdPlace place = PlaceOsd(c.width, c.height, picture);
    EXPECT_EQ(place.overPicture, c.over);
    EXPECT_GE(place.fontPixels, 11);
    EXPECT_GE(place.x, 0);
    EXPECT_GE(place.y, 0);
    EXPECT_LE(place.x + place.width, c.width);
    if (c.over) {
      EXPECT_GE(place.x, picture.x);
      EXPECT_GE(place.y, picture.y);
      EXPECT_LE(place.x + place.width, picture.x + picture.width);
    } else {
      const bool beside = place.x + place.width <= picture.x;
      const bool above = place.y + place.height <= picture.y;
      EXPECT_TRUE(beside || above)
          << place.x << "," << place.y << " " << place.width << "x" << place.height;
    }
  }
  // Asked to (the band was too tall for the bar), over the picture however wide the bars.
  EXPECT_TRUE(PlaceOsd(1920, 1080, FitWindow(1920, 1080), true).overPicture);
}

TEST(OsdLines, AMessageAndTheKeysGoAfterTheirTime) {
  OsdText text;
  const auto start = OsdText::Clock::now();
  EXPECT_TRUE(text.Empty());
  text.Set(OsdLine::kState, "paused at 5");
  text.Flash(OsdLine::kMessage, "saved a.png", start + OsdText::kMessageTime);
  text.Flash(OsdLine::kHint, "keys", start + OsdText::kHintTime);
  const uint64_t version = text.Version();
  text.Set(OsdLine::kState, "paused at 5");
  EXPECT_EQ(text.Version(), version) << "the same words are no change";
  text.Expire(start + std::chrono::seconds(4));
  EXPECT_EQ(text.Text(OsdLine::kMessage), "");
  EXPECT_EQ(text.Text(OsdLine::kHint), "keys");
  EXPECT_EQ(text.Text(OsdLine::kState), "paused at 5") << "the state stays";
  EXPECT_NE(text.Version(), version);
  // A new message starts its time afresh; a line set again keeps till it is changed.
  text.Flash(OsdLine::kMessage, "saved b.png", start + std::chrono::seconds(7));
  text.Set(OsdLine::kHint, "keys");
  text.Expire(start + std::chrono::seconds(6));
  EXPECT_EQ(text.Text(OsdLine::kMessage), "saved b.png");
  EXPECT_EQ(text.Text(OsdLine::kHint), "keys");
}

}  // namespace
}  // namespace qel
