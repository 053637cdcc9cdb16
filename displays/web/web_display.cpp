// The page's display. Each beat the page is told where the picture and the DAC stand in the
// machine; it draws them on its canvas when the browser next paints, scaled to 4:3, so a
// frame the browser would never show costs nothing. A seek's replay to its test is the
// program alone: nothing shown, nothing asked of the page but a turn a tenth of a second. The beat
// then waits, giving the browser its turn, until the frame's time, and while the page is hidden;
// the keys typed meanwhile reach the machine as a PC keyboard would send them. A held run waits for
// the page's next key or button, and the page shows where it is held and at what speed.
#include <emscripten/emscripten.h>

#include <array>
#include <string>

#include "displays/web/web_display.h"
#include "displays/web/web_keys.h"
#include "machine/palette.h"

namespace qel {
namespace {

// The JavaScript inside EM_JS is the page's, kept as JavaScript is written.
// clang-format off
// The page's side of each call is a method of the run object Module.qel (web/qel.js).
// The test before which the run is a seek's replay, unseen; 0 for none.
EM_JS(uint32_t, WebStart, (int fps), { return Module.qel.start(fps); });
// On the way: where the replay is, and a turn for the page to show it.
EM_JS(void, WebSeeking, (uint32_t beat), { Module.qel.seeking(beat); });
EM_ASYNC_JS(void, WebTurn, (), { await Module.qel.turn(); });
EM_JS(void, WebMode, (int mode), { Module.qel.mode(mode); });
EM_JS(void, WebShow, (const uint8_t* pixels, const uint8_t* dac, uint32_t beat),
      { Module.qel.show(HEAPU8.subarray(pixels, pixels + 320 * 200),
                        HEAPU8.subarray(dac, dac + 256 * 3), beat); });
EM_JS(void, WebStudy, (int held, uint32_t beat, int speed),
      { Module.qel.study(held !== 0, beat, speed); });
// The page's next request (a button, the Pause key): a HostAction's number, or -1.
EM_JS(int, WebNextRequest, (), { return Module.qel.nextRequest(); });
// While held: until the page has a key or a request for the machine.
EM_ASYNC_JS(void, WebHeldWait, (), { await Module.qel.heldWait(); });
EM_JS(int, WebWantsHash, (uint32_t beat), { return Module.qel.wantsHash(beat) ? 1 : 0; });
EM_JS(void, WebFrameHash, (uint32_t beat, uint32_t hash), { Module.qel.frameHash(beat, hash); });
EM_JS(void, WebText, (const char* text, int column, int row),
      { Module.qel.text(UTF8ToString(text), column, row); });
// True when the beat must wait; the wait itself is WebWait, so that a beat with time to spare
// does not unwind the program's stack for nothing.
EM_JS(int, WebPace, (), { return Module.qel.pace() ? 1 : 0; });
EM_ASYNC_JS(void, WebWait, (), { await Module.qel.waiting(); });
// The next key event into `code` (KeyboardEvent.code): its kKey* bits, or -1 when none waits.
EM_JS(int, WebNextKey, (char* code, int size), {
  const key = Module.qel.nextKey();
  if (!key) return -1;
  stringToUTF8(key.code, code, size);
  return key.flags;
});
// clang-format on

// The page asks for these by number (web/qel.js).
static_assert(static_cast<int>(HostAction::kPause) == 4 &&
              static_cast<int>(HostAction::kStep) == 5 &&
              static_cast<int>(HostAction::kSlower) == 6 &&
              static_cast<int>(HostAction::kFaster) == 7);

constexpr int kKeyDown = 1, kKeyShift = 2, kKeyCtrl = 4, kKeyAlt = 8, kKeyCaps = 16, kKeyNum = 32,
              kKeyBreak = 64;

// A frame as the web test compares it: the CRC-32 (zlib's) of the 64000 pixels followed by
// the 256 colours of the DAC in 8 bits, red, green, blue.
uint32_t FrameHash(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFU;
  auto add = [&crc](uint8_t byte) { crc = table[(crc ^ byte) & 0xFFU] ^ (crc >> 8); };
  for (size_t i = 0; i < kScreenBytes; ++i) add(pixels[i]);
  for (const Rgb6& c : dac) {
    add(Level8(c.red));
    add(Level8(c.green));
    add(Level8(c.blue));
  }
  return crc ^ 0xFFFFFFFFU;
}

class WebDisplay : public Display, public Console {
 public:
  // The first turn comes early: the browser compiles the program's hottest code better once
  // it has run a while, and a call into it again (as the turn's return is) takes that code.
  WebDisplay(const Machine& m, int fps) : machine_(m), replayTo_(WebStart(fps)) {
    lastTurn_ = emscripten_get_now() - kTurnMs + kFirstTurnMs;
  }

  void ModeSet(const Machine& m) override {
    FlushText();
    WebMode(m.mode);
  }

  void Show(const Machine& m) override {
    if (Replaying(m)) return;
    FlushText();
    if (m.mode != kGraphicsMode) return;
    static_assert(sizeof(Rgb6) == 3, "the page reads the DAC as 768 bytes");
    WebShow(m.Picture(), &m.dac[0].red, m.keyboardTests);
    if (WebWantsHash(m.keyboardTests) != 0) {
      WebFrameHash(m.keyboardTests, FrameHash(m.Picture(), m.dac));
    }
  }

  std::vector<HostAction> TakeRequests() override {
    // The page keeps them (the speed a seek keeps) for the last test before the hold.
    if (machine_.keyboardTests + 1 < replayTo_) return {};
    std::vector<HostAction> requests;
    for (int r; (r = WebNextRequest()) >= 0;) requests.push_back(static_cast<HostAction>(r));
    return requests;
  }

  void Study(const StudyState& state) override {
    FlushText();
    WebStudy(state.held ? 1 : 0, state.beat, state.speed);
  }

  // No wait at all asked (a step still to go): the keys already there only.
  void Wait(std::chrono::milliseconds longest) override {
    FlushText();
    if (longest.count() > 0) WebHeldWait();
  }

  void TakeInput(Machine& m) override {
    if (Replaying(m)) {
      // Nothing reaches a replay, and nothing is shown: the page gets a turn to say how far
      // it is every tenth of a second or so, the clock read every 1024 tests.
      if ((m.keyboardTests & 1023U) != 0 || emscripten_get_now() - lastTurn_ < kTurnMs) return;
      WebSeeking(m.keyboardTests);
      WebTurn();
      lastTurn_ = emscripten_get_now();
      return;
    }
    FlushText();
    if (WebPace() != 0) WebWait();
    std::array<char, 32> code{};
    for (int event; (event = WebNextKey(code.data(), code.size())) >= 0;) {
      if ((event & kKeyBreak) != 0) {
        m.CtrlBreak();
        continue;
      }
      const KeyModifiers mods{.shift = (event & kKeyShift) != 0,
                              .ctrl = (event & kKeyCtrl) != 0,
                              .alt = (event & kKeyAlt) != 0,
                              .capsLock = (event & kKeyCaps) != 0,
                              .numLock = (event & kKeyNum) != 0};
      const PcKeyPress press = PcKeyOfCode(code.data(), mods);
      if (press.key == PcKey::kNone) continue;
      if ((event & kKeyDown) != 0) {
        m.KeyDown(press.key, press.keystroke);
      } else {
        m.KeyUp(press.key);
      }
    }
  }

  void Release(const Machine& m) override {
    // A run that ended on its way to the seek's test shows where it ended.
    if (Replaying(m)) {
      replayTo_ = 0;
      WebShow(m.Picture(), &m.dac[0].red, m.keyboardTests);
    }
    FlushText();
  }

  Console* OwnConsole() override { return this; }

  // The text screen is the machine's; the panel is redrawn from it before the page next
  // gets its turn, not at every write.
  void TextCleared() override { textChanged_ = true; }
  void TextMoved(int /*column*/, int /*row*/) override { textChanged_ = true; }
  void TextPut(std::string_view /*text*/) override { textChanged_ = true; }
  void TextLineEnd() override { textChanged_ = true; }

 private:
  void FlushText() {
    if (!textChanged_) return;
    textChanged_ = false;
    std::string screen = machine_.text.Dump();
    for (char& c : screen) {  // the panel shows the printable ASCII of the PC's font
      const auto u = static_cast<unsigned char>(c);
      if (c != '\n' && (u < 0x20 || u > 0x7E)) c = ' ';
    }
    WebText(screen.c_str(), machine_.text.Column(), machine_.text.Row());
  }

  bool Replaying(const Machine& m) const { return m.keyboardTests < replayTo_; }

  static constexpr double kTurnMs = 100, kFirstTurnMs = 10;

  const Machine& machine_;
  uint32_t replayTo_;
  double lastTurn_ = 0;
  bool textChanged_ = true;
};

}  // namespace

std::unique_ptr<Display> MakeWebDisplay(const Machine& machine, int fps) {
  return std::make_unique<WebDisplay>(machine, fps);
}

}  // namespace qel
