/*
 * Composes the on-screen lines, chooses where they go and paints them. OsdText holds one string a
 * line with an optional deadline and counts its changes; OsdState, OsdReadout and OsdKeys make
 * strings for it. PlaceOsd gives the band's position, width and font size, and OsdPainter::Paint
 * wraps the lines to that width, measuring with the same font it draws in. Paint keeps its last
 * surface while the text's version and the place stay the same, so any new way of changing the
 * text must raise the version too.
 */
#include "displays/window/window_osd.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "machine/palette.h"
#include "settings/host_keys.h"

namespace qel {
namespace {

// Four bytes in UTF-8, as the dot takes two. WrapText breaks at exactly this string, so
// OsdReadout, which spells it out in its format, has to match it.
constexpr std::string_view kParts = " \u00b7 ";  // between the parts of a line

// Where Debian's fonts-dejavu-core puts it; else whatever fontconfig offers as monospace.
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string FontFile() {
  struct stat st {};
  if (::stat(kDebianFont, &st) == 0 && S_ISREG(st.st_mode)) return kDebianFont;
  std::string file;
  if (FcInit() == FcFalse) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:style=Book"));
  if (pattern == nullptr) return file;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
      // The path belongs to `match`, so it is copied before that pattern is destroyed.
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

// The colours of the lines, as the page's: the state in its accent, the readout and the keys
// in its ink, the rest white.
SDL_Color LineColour(OsdLine line) {
  switch (line) {
    case OsdLine::kState: return {0xF0, 0xB4, 0x3C, 0xFF};
    case OsdLine::kReadout:
    case OsdLine::kHint: return {0xD8, 0xDD, 0xE6, 0xFF};
    default: return {0xFF, 0xFF, 0xFF, 0xFF};
  }
}
constexpr uint8_t kBandAlpha = 158;  // 62% black, as on the page

// The length of the UTF-8 sequence that starts with `byte`.
size_t SequenceLength(unsigned char byte) {
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

// Adds `word` to `lines`, whose last line is `line`, joined by `gap` where it fits.
void PlaceWord(std::string_view word, std::string_view gap, int width,
               const std::function<int(std::string_view)>& measure, std::string& line,
               std::vector<std::string>& lines) {
  if (!line.empty()) {
    std::string joined = line + std::string(gap) + std::string(word);
    if (measure(joined) <= width) {
      line = std::move(joined);
      return;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  // A word wider than a line on its own is cut where it must, whole characters to a piece.
  while (!word.empty() && measure(word) > width) {
    // At least one character goes into each piece, even one wider than the line, or the loop would
    // never end. With a width of 3 and a measure of one a character, "abcdefgh" gives "abc" and
    // "def", and "gh" stays in `line` for the next word to join.
    size_t fits = SequenceLength(static_cast<unsigned char>(word[0]));
    for (size_t next = fits; next < word.size();) {
      const size_t after = next + SequenceLength(static_cast<unsigned char>(word[next]));
      if (measure(word.substr(0, after)) > width) break;
      fits = next = after;
    }
    // A sequence cut short at the end of the word claims more bytes than are left, and
    // remove_prefix past the end is undefined.
    fits = std::min(fits, word.size());
    lines.emplace_back(word.substr(0, fits));
    word.remove_prefix(fits);
  }
  line = std::string(word);
}

}  // namespace

void OsdText::Set(OsdLine line, std::string text) {
  const auto i = static_cast<size_t>(line);
  // Done before the comparison, so that setting the same words again still cancels a pending
  // expiry.
  until_[i].reset();
  if (text_[i] == text) return;
  text_[i] = std::move(text);
  ++version_;
}

void OsdText::Flash(OsdLine line, std::string text, Clock::time_point until) {
  // Set clears the deadline, so the new one goes in after it. Flashing the same words again only
  // moves the deadline and costs no repaint.
  Set(line, std::move(text));
  until_[static_cast<size_t>(line)] = until;
}

void OsdText::Expire(Clock::time_point now) {
  for (size_t i = 0; i < kOsdLines; ++i) {
    if (!until_[i] || now < *until_[i]) continue;
    until_[i].reset();
    if (text_[i].empty()) continue;
    text_[i].clear();
    ++version_;
  }
}

bool OsdText::Empty() const {
  return std::all_of(text_.begin(), text_.end(), [](const std::string& t) { return t.empty(); });
}

std::string OsdState(const StudyState& study, std::optional<int> recordingSeconds) {
  std::vector<std::string> parts;
  if (study.held) parts.push_back("paused at " + std::to_string(study.beat));
  if (study.speed != 0) parts.emplace_back(SpeedName(study.speed));
  if (recordingSeconds) parts.push_back(RecordingClock(*recordingSeconds));
  std::string state;
  for (const std::string& part : parts) state += (state.empty() ? "" : std::string(kParts)) + part;
  return state;
}

std::string OsdReadout(int x, int y, uint8_t index, Rgb6 c) {
  char text[96];
  std::snprintf(text, sizeof text,
                "%d,%d \u00b7 colour %u \u00b7 DAC %u,%u,%u \u00b7 #%02X%02X%02X", x, y,
                unsigned{index}, unsigned{c.red}, unsigned{c.green}, unsigned{c.blue},
                unsigned{Level8(c.red)}, unsigned{Level8(c.green)}, unsigned{Level8(c.blue)});
  return text;
}

std::string OsdKeys() {
  std::vector<std::string> hold;
  std::string parts;
  auto add = [&parts](const std::string& part) {
    parts += (parts.empty() ? "" : std::string(kParts)) + part;
  };
  for (const HostKey& k : kHostKeys) {
    if (k.places.window && k.action == HostAction::kPause) hold.emplace_back(k.keys);
  }
  // Names two pause keys at most; a third in the table would go unsaid.
  if (!hold.empty()) add(hold[0] + (hold.size() > 1 ? " or " + hold[1] : "") + " holds");
  constexpr std::pair<HostAction, const char*> kSaid[] = {
      {HostAction::kScreenshot, "shoots"},
      {HostAction::kRecordToggle, "records"},
      {HostAction::kSaveLast, "saves the last seconds"}};
  for (const auto& [action, does] : kSaid) {
    for (const HostKey& k : kHostKeys) {
      if (k.places.window && k.action == action) {
        add(std::string(k.keys) + " " + does);
        // The first window entry of an action speaks for it; an action with none is left out.
        break;
      }
    }
  }
  return parts;
}

std::vector<std::string> WrapText(std::string_view text, int width,
                                  const std::function<int(std::string_view)>& measure) {
  std::vector<std::string> lines;
  std::string line;
  // The last part moves `start` past the size and so ends the loop; empty text gives one empty
  // part and no lines. With a measure of one a character and a width of 18, "paused at 240 · ½× ·
  // ● REC 0:02" gives "paused at 240 · ½×", just 18 wide, and "● REC 0:02".
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(kParts, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!line.empty() && measure(line + std::string(kParts) + std::string(part)) <= width) {
      line += std::string(kParts) + std::string(part);
    } else {
      if (!line.empty()) lines.push_back(std::move(line));
      // PlaceWord joins onto any `line` that is not empty, so the moved-from string is emptied
      // first.
      line.clear();
      // The part on lines of its own, broken at spaces where it must be.
      for (size_t from = 0; from <= part.size();) {
        size_t space = part.find(' ', from);
        if (space == std::string_view::npos) space = part.size();
        PlaceWord(part.substr(from, space - from), " ", width, measure, line, lines);
        from = space + 1;
      }
    }
    start = end + kParts.size();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

OsdPlace PlaceOsd(int width, int height, const PictureRect& picture, bool overPicture) {
  // Sized by the window's height, as a player's display is; a band in the bars is at least
  // wide enough for "paused at 65536 · ½×" broken in two.
  const int pixels = std::clamp(height / 45, 11, 32);
  const int margin = std::max(4, pixels / 2);
  constexpr double kChars = 16, kAdvance = 0.602;  // DejaVu Sans Mono's advance, of its size
  const int side = picture.x - 2 * margin;
  // Sixteen characters across, and 0.7 of the font size, which has room for Paint's pads of a
  // third on either side. In a 1280x720 window the picture starts at x 160: pixels is 16, margin 8
  // and side 144, and 144 / 10.332 gives a 13-pixel font, enough for the left bar. Without a bar
  // `side` is negative and the test below fails.
  const int inBar = std::min(pixels, static_cast<int>(side / (kChars * kAdvance + 0.7)));
  if (!overPicture && inBar >= 11) {
    return {margin, margin, side, height - 2 * margin, inBar, false};
  }
  const int top = picture.y - 2 * margin;
  // The bar above must hold three times the font size, else the band goes over the picture. At
  // 600x800 the picture starts at y 175, pixels is 17 and margin 8, so top is 159 against 51.
  if (!overPicture && top >= 2 * pixels + pixels) {
    return {margin, margin, width - 2 * margin, top, pixels, false};
  }
  return {picture.x + margin, picture.y + margin, picture.width - 2 * margin, 0, pixels, true};
}

OsdPainter::OsdPainter() {
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    why_ = std::string("SDL_ttf does not start: ") + TTF_GetError();
    return;
  }
  file_ = FontFile();
  if (file_.empty()) {
    why_ = "no font found (fonts-dejavu-core has the one it uses)";
    return;
  }
  ready_ = Font(16) != nullptr;
  if (!ready_) why_ = "cannot open the font " + file_ + ": " + TTF_GetError();
}

OsdPainter::~OsdPainter() {
  if (band_ != nullptr) SDL_FreeSurface(band_);
  if (font_ != nullptr) TTF_CloseFont(font_);
  if (TTF_WasInit() != 0) TTF_Quit();
}

TTF_Font* OsdPainter::Font(int pixels) {
  if (font_ != nullptr && pixels == fontPixels_) return font_;
  if (font_ != nullptr) TTF_CloseFont(font_);
  font_ = TTF_OpenFont(file_.c_str(), pixels);
  // A failed open leaves no font and size 0, so the next call tries again.
  fontPixels_ = font_ != nullptr ? pixels : 0;
  return font_;
}

SDL_Surface* OsdPainter::Paint(const OsdText& text, const OsdPlace& place) {
  if (!ready_ || text.Empty()) return nullptr;
  // A surface returned earlier stays valid until a call gets past this line, as the old band is
  // freed next.
  if (band_ != nullptr && text.Version() == version_ && place == place_) return band_;
  if (band_ != nullptr) SDL_FreeSurface(band_);
  band_ = nullptr;
  version_ = text.Version();
  place_ = place;
  TTF_Font* font = Font(place.fontPixels);
  if (font == nullptr) return nullptr;
  const int pad = std::max(3, place.fontPixels / 3);
  auto measure = [font](std::string_view s) {
    int w = 0, h = 0;
    TTF_SizeUTF8(font, std::string(s).c_str(), &w, &h);
    return w;
  };
  std::vector<std::pair<std::string, SDL_Color>> lines;
  for (size_t i = 0; i < kOsdLines; ++i) {
    const auto line = static_cast<OsdLine>(i);
    for (std::string& piece : WrapText(text.Text(line), place.width - 2 * pad, measure)) {
      lines.emplace_back(std::move(piece), LineColour(line));
    }
  }
  if (lines.empty()) return nullptr;
  int width = 0;
  // Measured again after wrapping, so the band is only as wide as its widest piece.
  for (const auto& [piece, colour] : lines) width = std::max(width, measure(piece));
  const int skip = TTF_FontLineSkip(font);
  band_ = SDL_CreateRGBSurfaceWithFormat(0, width + 2 * pad,
                                         static_cast<int>(lines.size()) * skip + 2 * pad, 32,
                                         SDL_PIXELFORMAT_ARGB8888);
  if (band_ == nullptr) return nullptr;
  SDL_FillRect(band_, nullptr, SDL_MapRGBA(band_->format, 0, 0, 0, kBandAlpha));
  int y = pad;
  for (const auto& [piece, colour] : lines) {
    if (SDL_Surface* drawn = TTF_RenderUTF8_Blended(font, piece.c_str(), colour)) {
      SDL_Rect at{pad, y, drawn->w, drawn->h};
      SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_BLEND);
      SDL_BlitSurface(drawn, nullptr, band_, &at);
      SDL_FreeSurface(drawn);
    }
    // Outside the `if`, so a piece that fails to render leaves its row blank and the rest keep
    // their places.
    y += skip;
  }
  // Makes the band's alpha count when the surface is blitted, so that what lies under it shows
  // through.
  SDL_SetSurfaceBlendMode(band_, SDL_BLENDMODE_BLEND);
  return band_;
}

}  // namespace qel
