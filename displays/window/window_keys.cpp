/*
 * Turns an SDL scancode and modifier mask into a PcKeyPress in one stateless call. The key is
 * found first, by index or arithmetic where SDL's codes run without a gap (letters, digits, F1 to
 * F10) and by table search otherwise; KeystrokeOf then makes the keystroke from the key and the
 * modifiers. Grey keys have a second table because they also alter the modifiers before that last
 * step. A scancode found nowhere gives an empty PcKeyPress.
 */
#include "displays/window/window_keys.h"

#include <array>

namespace qel {
namespace {

// One row of either table. Several scancodes may share a key, as both Ctrl keys do, but a scancode
// should stand in one row only: PcKeyOf searches both tables to the end, so the last match wins.
struct SdlKey {
  SDL_Scancode scancode;
  PcKey key;
};

// Keys whose SDL scancodes do not run in the PC's order.
constexpr SdlKey kKeys[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::kEsc},
    {SDL_SCANCODE_MINUS, PcKey::kMinus},
    {SDL_SCANCODE_EQUALS, PcKey::kEquals},
    {SDL_SCANCODE_BACKSPACE, PcKey::kBackspace},
    {SDL_SCANCODE_TAB, PcKey::kTab},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::kRightBracket},
    {SDL_SCANCODE_RETURN, PcKey::kEnter},
    {SDL_SCANCODE_LCTRL, PcKey::kCtrl},
    {SDL_SCANCODE_RCTRL, PcKey::kCtrl},
    {SDL_SCANCODE_SEMICOLON, PcKey::kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::kApostrophe},
    {SDL_SCANCODE_GRAVE, PcKey::kBackquote},
    {SDL_SCANCODE_LSHIFT, PcKey::kLeftShift},
    {SDL_SCANCODE_BACKSLASH, PcKey::kBackslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::kBackslash},
    {SDL_SCANCODE_COMMA, PcKey::kComma},
    {SDL_SCANCODE_PERIOD, PcKey::kPeriod},
    {SDL_SCANCODE_SLASH, PcKey::kSlash},
    {SDL_SCANCODE_RSHIFT, PcKey::kRightShift},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::kKeypadStar},
    {SDL_SCANCODE_LALT, PcKey::kAlt},
    {SDL_SCANCODE_RALT, PcKey::kAlt},
    {SDL_SCANCODE_SPACE, PcKey::kSpace},
    {SDL_SCANCODE_CAPSLOCK, PcKey::kCapsLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::kNumLock},
    {SDL_SCANCODE_SCROLLLOCK, PcKey::kScrollLock},
    {SDL_SCANCODE_KP_7, PcKey::kHome},
    {SDL_SCANCODE_KP_8, PcKey::kUp},
    {SDL_SCANCODE_KP_9, PcKey::kPageUp},
    {SDL_SCANCODE_KP_MINUS, PcKey::kKeypadMinus},
    {SDL_SCANCODE_KP_4, PcKey::kLeft},
    {SDL_SCANCODE_KP_5, PcKey::kKeypad5},
    {SDL_SCANCODE_KP_6, PcKey::kRight},
    {SDL_SCANCODE_KP_PLUS, PcKey::kKeypadPlus},
    {SDL_SCANCODE_KP_1, PcKey::kEnd},
    {SDL_SCANCODE_KP_2, PcKey::kDown},
    {SDL_SCANCODE_KP_3, PcKey::kPageDown},
    {SDL_SCANCODE_KP_0, PcKey::kInsert},
    {SDL_SCANCODE_KP_PERIOD, PcKey::kDelete},
    {SDL_SCANCODE_F11, PcKey::kF11},
    {SDL_SCANCODE_F12, PcKey::kF12},
};

// The enhanced keyboard's grey keys: the same codes as their keypad twins, but Num Lock and
// Shift never make them digits.
constexpr SdlKey kGreyKeys[] = {
    {SDL_SCANCODE_KP_ENTER, PcKey::kEnter}, {SDL_SCANCODE_KP_DIVIDE, PcKey::kSlash},
    {SDL_SCANCODE_HOME, PcKey::kHome},      {SDL_SCANCODE_UP, PcKey::kUp},
    {SDL_SCANCODE_PAGEUP, PcKey::kPageUp},  {SDL_SCANCODE_LEFT, PcKey::kLeft},
    {SDL_SCANCODE_RIGHT, PcKey::kRight},    {SDL_SCANCODE_END, PcKey::kEnd},
    {SDL_SCANCODE_DOWN, PcKey::kDown},      {SDL_SCANCODE_PAGEDOWN, PcKey::kPageDown},
    {SDL_SCANCODE_INSERT, PcKey::kInsert},  {SDL_SCANCODE_DELETE, PcKey::kDelete},
};

// The letters in SDL's (alphabetical) order.
constexpr PcKey kLetters[26] = {PcKey::kA, PcKey::kB, PcKey::kC, PcKey::kD, PcKey::kE, PcKey::kF,
                                PcKey::kG, PcKey::kH, PcKey::kI, PcKey::kJ, PcKey::kK, PcKey::kL,
                                PcKey::kM, PcKey::kN, PcKey::kO, PcKey::kP, PcKey::kQ, PcKey::kR,
                                PcKey::kS, PcKey::kT, PcKey::kU, PcKey::kV, PcKey::kW, PcKey::kX,
                                PcKey::kY, PcKey::kZ};

}  // namespace

PcKeyPress PcKeyOf(SDL_Scancode scancode, uint16_t modifiers) {
  // The shift, ctrl and alt masks each join a left and a right bit, so either key of a pair sets
  // its flag.
  KeyModifiers mods{.shift = (modifiers & KMOD_SHIFT) != 0,
                    .ctrl = (modifiers & KMOD_CTRL) != 0,
                    .alt = (modifiers & KMOD_ALT) != 0,
                    .capsLock = (modifiers & KMOD_CAPS) != 0,
                    .numLock = (modifiers & KMOD_NUM) != 0};
  PcKey key = PcKey::kNone;
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    // The PC's codes follow the rows of the keyboard, not the alphabet, hence a lookup: scancode C
    // is A + 2 and gives kLetters[2], kC.
    key = kLetters[scancode - SDL_SCANCODE_A];
  } else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    // SDL puts 0 after 9, as the PC's make codes do, so one offset serves all ten: SDL_SCANCODE_0
    // gives the make code nine past that of k1.
    key = static_cast<PcKey>(MakeCode(PcKey::k1) + (scancode - SDL_SCANCODE_1));
  } else if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    // F11 and F12 are in kKeys instead, as their make codes do not follow on from F10's.
    key = static_cast<PcKey>(MakeCode(PcKey::kF1) + (scancode - SDL_SCANCODE_F1));
  } else {
    for (const SdlKey& k : kKeys) {
      if (k.scancode == scancode) key = k.key;
    }
    for (const SdlKey& k : kGreyKeys) {
      if (k.scancode != scancode) continue;
      key = k.key;
      // Changed for grey keys alone, so the up arrow stays an arrow with Num Lock on while keypad
      // 8 keeps the flag. Ctrl and Alt still count.
      mods.numLock = false;
      mods.shift = false;
    }
  }
  if (key == PcKey::kNone) return {};
  return {key, KeystrokeOf(key, mods)};
}

}  // namespace qel
