// The window's on-screen display: a few lines of text outside the program's picture, in the
// black bars where there are any, else over the picture's top-left corner on a translucent
// band, drawn by the window after the frame and never into video memory, a frame, a screenshot
// or a recording. It says what the page's display says, in the same words (web/osd.js): where
// the run stands (paused at N, the speed, REC and its time), the view and the readout while
// held, the last message for a few seconds, and at the start, for a few seconds, the keys that
// hold, shoot and record. The words and their place are worked out here apart from SDL; the
// font (SDL_ttf, DejaVu Sans Mono) draws them into a picture of their own (OsdPainter).
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "displays/display.h"
#include "displays/window/window_scaler.h"

namespace qel {

// The lines, in the order they stand.
enum class OsdLine { kState, kView, kReadout, kMessage, kHint };
constexpr size_t kOsdLines = 5;

// What each line says now; a message and the keys go after a while, as on the page.
class OsdText {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMessageTime{3000}, kHintTime{5000};

  void Set(OsdLine line, std::string text);
  // `text` until `until`.
  void Flash(OsdLine line, std::string text, Clock::time_point until);
  // The lines due by `now` gone.
  void Expire(Clock::time_point now);
  const std::string& Text(OsdLine line) const { return text_[static_cast<size_t>(line)]; }
  bool Empty() const;
  // Changes with every change of what is said.
  uint64_t Version() const { return version_; }

 private:
  std::array<std::string, kOsdLines> text_;
  std::array<std::optional<Clock::time_point>, kOsdLines> until_;
  uint64_t version_ = 0;
};

// The state line: "paused at 240 · ½× · ● REC 0:02", empty for a run at its pace, unrecorded.
std::string OsdState(const StudyState& study, std::optional<int> recordingSeconds);
// The readout of a pixel: "100,70 · colour 17 · DAC 12,40,63 · #30A2FF".
std::string OsdReadout(int x, int y, uint8_t index, Rgb6 colour);
// The keys that hold, shoot and record in the window, from the host's table:
// "Pause or Ctrl+S holds · F12 shoots · Shift+F12 records".
std::string OsdKeys();

// `text` in lines no wider than `width` by `measure`: broken between its parts (" · ") first,
// then at spaces, then within a word that is wider on its own.
std::vector<std::string> WrapText(std::string_view text, int width,
                                  const std::function<int(std::string_view)>& measure);

// Where the display stands in a window of `width` x `height` pixels with the picture at
// `picture`: the corner of its band, the most width and height it may take there (0: any
// height), and the font's size. `overPicture` forces the corner of the picture.
struct OsdPlace {
  int x = 0, y = 0, width = 0, height = 0;
  int fontPixels = 0;
  bool overPicture = false;
  bool operator==(const OsdPlace&) const = default;
};
OsdPlace PlaceOsd(int width, int height, const PictureRect& picture, bool overPicture = false);

// Draws the lines into a picture of their own (ARGB, the band translucent), made again only
// when the words or the place change. Without a font it draws nothing (Ready() is false).
class OsdPainter {
 public:
  OsdPainter();
  ~OsdPainter();
  OsdPainter(const OsdPainter&) = delete;
  OsdPainter& operator=(const OsdPainter&) = delete;

  // Whether a font was found and opened; why not, else.
  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  // The band for `text` at `place`, or nullptr when there is nothing to show; owned here.
  SDL_Surface* Paint(const OsdText& text, const OsdPlace& place);

 private:
  TTF_Font* Font(int pixels);

  bool ready_ = false;
  std::string file_, why_;
  int fontPixels_ = 0;
  TTF_Font* font_ = nullptr;
  SDL_Surface* band_ = nullptr;
  uint64_t version_ = ~uint64_t{0};
  OsdPlace place_;
};

}  // namespace qel
