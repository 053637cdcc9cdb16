// The machine: what a DOS PC with a VGA gives a program, as plain state and the rules the
// programs rely on. It knows no host: it reports mode switches, console text and each
// keyboard test to its `Frontend`, and takes keys through KeyDown, KeyUp and KeyTyped.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "machine/keyboard.h"
#include "machine/text_screen.h"

namespace qel {

// The screen of mode 13h, a byte a pixel, row by row; the modes the programs set; the DAC's ports.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr size_t kScreenBytes = size_t{kScreenWidth} * kScreenHeight;
constexpr uint8_t kGraphicsMode = 0x13;
constexpr uint8_t kTextMode = 3;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;

struct Rgb6 {
  uint8_t red = 0, green = 0, blue = 0;  // 0..63
  bool operator==(const Rgb6&) const = default;
};

class Machine;

// What the machine reports to: in a run the frontend of frontend/frontend.h, which shows the
// screen on this computer. The beat is the keyboard test, which every program makes once a
// frame. Every call comes from the program's thread.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual void ModeSet(Machine& /*machine*/) {}  // after every mode switch
  // Console text, as it reaches the text screen.
  virtual void TextCleared(Machine& /*machine*/) {}
  virtual void TextMoved(Machine& /*machine*/, int /*column*/, int /*row*/) {}
  virtual void TextPut(Machine& /*machine*/, std::string_view /*text*/) {}
  virtual void TextLineEnd(Machine& /*machine*/) {}
  virtual void Beat(Machine& /*machine*/) {}
};

// What came while the machine was held (HoldInput): the keystrokes typed, how many keys were
// pressed (the shift and lock keys aside), and whether a Ctrl-Break came.
struct HeldInput {
  std::deque<Keystroke> typed;
  uint32_t pressed = 0;
  bool ctrlBreak = false;
};

// How a program ends: thrown by the error stop and by Ctrl-Break, caught by RunProgram.
struct Halt {
  int code;
  std::string report;  // the error stop's line for standard output, empty for Ctrl-Break
  std::string detail;  // one plain line for standard error, or empty
};

class Machine {
 public:
  static constexpr size_t kKeyBufferSize = 15;

  // Display.
  std::array<uint8_t, kVideoMemorySize> video{};
  std::array<Rgb6, 256> dac{};
  uint8_t mode = 3;
  TextScreen text;

  // Keyboard.
  uint8_t port60 = 0;
  std::deque<Keystroke> keyBuffer;
  bool breakPending = false;
  uint32_t keyboardTests = 0;
  // Keys pressed so far, the shift and lock keys aside: what ends a hold, as on a PC.
  uint32_t keysPressed = 0;

  // Heap.
  std::optional<uint64_t> heapLimit;
  uint64_t heapUsed = 0;
  std::map<const void*, uint32_t> blocks;

  // Random source.
  std::optional<uint64_t> seed;  // fixed by the environment, else the time of day
  std::mt19937_64 random;

  Frontend* frontend = nullptr;

  // The mode switch (BIOS INT 10h function 0).
  void SetMode(uint8_t newMode);
  // The DAC's ports.
  void DacWriteIndex(uint8_t index);
  void DacWriteData(uint8_t level);

  // Input. A key pressed: port 60h reads its make code, and its keystroke, if it has one,
  // joins the BIOS buffer while there is room. A key let go: port 60h reads its break code.
  // A keystroke typed without a key of the PC keyboard (a character it lacks): the buffer only.
  void KeyDown(PcKey key, std::optional<Keystroke> keystroke);
  void KeyUp(PcKey key);
  void KeyTyped(Keystroke keystroke);
  void CtrlBreak();
  // A count of the keys pressed, let go or typed and the Ctrl-Breaks, for InputSince.
  uint64_t InputSeen() const { return inputEvents_; }
  // Whether input came since InputSeen said `seen`, or a Ctrl-Break waits to be acted on.
  bool InputSince(uint64_t seen) const { return breakPending || inputEvents_ != seen; }

  // A hold, as a PC's BIOS held a program in its Pause loop: the keystrokes waiting for the
  // program are set aside and port 60h is noted, so that the keys that come meanwhile can be
  // looked at apart. TakeHeldInput then says what came and gives the waiting keystrokes back;
  // after it, DropHeldInput swallows what came (port 60h reads what it did before), or
  // KeepHeldInput lets it reach the program as typed keystrokes.
  void HoldInput();
  HeldInput TakeHeldInput();
  void DropHeldInput();
  void KeepHeldInput(const HeldInput& input);

  // The beat: every keyboard test of a program comes here.
  void KeyboardTest();
  // At a console line end and at exit: a recorded Ctrl-Break ends the program.
  void CheckBreak();
  // The frame a display shows: video memory in mode 13h.
  const uint8_t* Picture() const { return video.data(); }

  ~Machine();

 private:
  void ReleaseAll();
  void Buffer(Keystroke keystroke);
  uint8_t dacIndex_ = 0;
  uint8_t dacComponent_ = 0;
  uint64_t inputEvents_ = 0;
  // While held: the keystrokes set aside, and port 60h, the keys pressed and a Ctrl-Break as
  // they stood.
  std::deque<Keystroke> setAside_;
  uint8_t heldPort60_ = 0;
  uint32_t heldPressed_ = 0;
  bool heldBreak_ = false;
};

// The one machine of the process.
Machine& TheMachine();
// A fresh machine (for tests, and once at start-up).
Machine& ResetMachine();

// The standard VGA palette that mode 13h loads.
const std::array<Rgb6, 256>& DefaultPalette();

// The error stop's line: "Runtime error 002 at 3F21:0047."
std::string ErrorReport(uint8_t code, const Place& place);

}  // namespace qel
