// The PC keyboard: its keys by their set-1 make codes, and what the BIOS stores in its key
// buffer for each on the US layout. Every host and the machine name keys from here.
#pragma once

#include <cstdint>
#include <optional>

#include "common/platform.h"

namespace qel {

// The keys of an AT keyboard, by make code. The enhanced keyboard's grey keys (the arrows,
// Home, keypad Enter and /) send E0 and then the code of their keypad twin, which stands here.
enum class PcKey : uint8_t {
  kNone = 0x00,
  kEsc = 0x01,
  k1,
  k2,
  k3,
  k4,
  k5,
  k6,
  k7,
  k8,
  k9,
  k0,
  kMinus,
  kEquals,
  kBackspace,
  kTab = 0x0F,
  kQ,
  kW,
  kE,
  kR,
  kT,
  kY,
  kU,
  kI,
  kO,
  kP,
  kLeftBracket,
  kRightBracket,
  kEnter,
  kCtrl = 0x1D,
  kA,
  kS,
  kD,
  kF,
  kG,
  kH,
  kJ,
  kK,
  kL,
  kSemicolon,
  kApostrophe,
  kBackquote,
  kLeftShift = 0x2A,
  kBackslash = 0x2B,
  kZ,
  kX,
  kC,
  kV,
  kB,
  kN,
  kM,
  kComma,
  kPeriod,
  kSlash,
  kRightShift = 0x36,
  kKeypadStar = 0x37,
  kAlt = 0x38,
  kSpace = 0x39,
  kCapsLock = 0x3A,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kNumLock = 0x45,
  kScrollLock = 0x46,
  kHome = 0x47,
  kUp,
  kPageUp,
  kKeypadMinus,
  kLeft,
  kKeypad5,
  kRight,
  kKeypadPlus,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kF11 = 0x57,
  kF12 = 0x58,
};

constexpr uint8_t MakeCode(PcKey key) { return static_cast<uint8_t>(key); }
// What port 60h reads when the key is let go.
constexpr uint8_t BreakCode(PcKey key) { return static_cast<uint8_t>(MakeCode(key) | 0x80); }

static_assert(MakeCode(PcKey::kEsc) == kEscMake);

// Keystrokes as the BIOS stores them: scan code high, character low.
using Keystroke = uint16_t;
constexpr Keystroke kEscKeystroke = 0x011B;
constexpr Keystroke kSpaceKeystroke = 0x3920;
constexpr Keystroke kBreakKeystroke = 0x0000;  // what Ctrl-Break stores

// A key of this computer's as the PC's: the key it is on the AT keyboard (kNone for one the
// AT keyboard lacks) and what pressing it stores in the BIOS buffer.
struct PcKeyPress {
  PcKey key = PcKey::kNone;
  std::optional<Keystroke> keystroke;
};

struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};

// The keystroke the BIOS keyboard handler stores for a key pressed with these modifiers, as
// the key test reads it (the enhanced keys in their compatible form); none for the shift and
// lock keys and for combinations the BIOS ignores (Ctrl with a digit, say).
std::optional<Keystroke> KeystrokeOf(PcKey key, KeyModifiers modifiers);

// The key, and whether Shift or Ctrl is held, that types an ASCII byte (0x00..0x7E) on the US
// layout; none for bytes no key types.
struct TypedBy {
  PcKey key = PcKey::kNone;
  KeyModifiers modifiers;
};
std::optional<TypedBy> KeyOfCharacter(uint8_t character);

}  // namespace qel
