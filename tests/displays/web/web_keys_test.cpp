// The page's keys: each KeyboardEvent.code is the PC key the window host makes of the same
// physical key, with the same keystroke under every modifier; the keys a PC lacks are none.
#include <gtest/gtest.h>

#include "displays/web/web_keys.h"
#include "displays/window/window_keys.h"

namespace qel {
namespace {

// Checks the web page's key lookup against the window host's, which serves as the reference. A
// table pairs browser code strings with SDL scancodes; the first test sends each pair through
// PcKeyOfCode and PcKeyOf under the same modifiers and compares key and keystroke. Agreement alone
// can't show that both are right, so a second test pins a few keystrokes to fixed values, and a
// third feeds in strings that must give no key. The lookups get everything they need as arguments,
// so the tests share only the constant table and can run in any order.
struct SameKey {
  const char* code;
  SDL_Scancode scancode;
};

// Both columns name a key by its position on the keyboard, not by the character it types, so the
// pairs hold under any keyboard layout. A key missing here is not compared at all: a newly
// supported code needs its own row.
constexpr SameKey kSameKeys[] = {
    {"Escape", SDL_SCANCODE_ESCAPE},
    {"Digit1", SDL_SCANCODE_1},
    {"Digit2", SDL_SCANCODE_2},
    {"Digit3", SDL_SCANCODE_3},
    {"Digit4", SDL_SCANCODE_4},
    {"Digit5", SDL_SCANCODE_5},
    {"Digit6", SDL_SCANCODE_6},
    {"Digit7", SDL_SCANCODE_7},
    {"Digit8", SDL_SCANCODE_8},
    {"Digit9", SDL_SCANCODE_9},
    {"Digit0", SDL_SCANCODE_0},
    {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS},
    {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB},
    {"KeyQ", SDL_SCANCODE_Q},
    {"KeyW", SDL_SCANCODE_W},
    {"KeyE", SDL_SCANCODE_E},
    {"KeyR", SDL_SCANCODE_R},
    {"KeyT", SDL_SCANCODE_T},
    {"KeyY", SDL_SCANCODE_Y},
    {"KeyU", SDL_SCANCODE_U},
    {"KeyI", SDL_SCANCODE_I},
    {"KeyO", SDL_SCANCODE_O},
    {"KeyP", SDL_SCANCODE_P},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Enter", SDL_SCANCODE_RETURN},
    {"ControlLeft", SDL_SCANCODE_LCTRL},
    {"ControlRight", SDL_SCANCODE_RCTRL},
    {"KeyA", SDL_SCANCODE_A},
    {"KeyS", SDL_SCANCODE_S},
    {"KeyD", SDL_SCANCODE_D},
    {"KeyF", SDL_SCANCODE_F},
    {"KeyG", SDL_SCANCODE_G},
    {"KeyH", SDL_SCANCODE_H},
    {"KeyJ", SDL_SCANCODE_J},
    {"KeyK", SDL_SCANCODE_K},
    {"KeyL", SDL_SCANCODE_L},
    {"Semicolon", SDL_SCANCODE_SEMICOLON},
    {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"KeyZ", SDL_SCANCODE_Z},
    {"KeyX", SDL_SCANCODE_X},
    {"KeyC", SDL_SCANCODE_C},
    {"KeyV", SDL_SCANCODE_V},
    {"KeyB", SDL_SCANCODE_B},
    {"KeyN", SDL_SCANCODE_N},
    {"KeyM", SDL_SCANCODE_M},
    {"Comma", SDL_SCANCODE_COMMA},
    {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH},
    {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"AltLeft", SDL_SCANCODE_LALT},
    {"AltRight", SDL_SCANCODE_RALT},
    {"Space", SDL_SCANCODE_SPACE},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"F1", SDL_SCANCODE_F1},
    {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3},
    {"F4", SDL_SCANCODE_F4},
    {"F5", SDL_SCANCODE_F5},
    {"F6", SDL_SCANCODE_F6},
    {"F7", SDL_SCANCODE_F7},
    {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9},
    {"F10", SDL_SCANCODE_F10},
    {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
    {"Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", SDL_SCANCODE_KP_8},
    {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
    {"Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", SDL_SCANCODE_KP_6},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", SDL_SCANCODE_KP_2},
    {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad0", SDL_SCANCODE_KP_0},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"Home", SDL_SCANCODE_HOME},
    {"ArrowUp", SDL_SCANCODE_UP},
    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"End", SDL_SCANCODE_END},
    {"ArrowDown", SDL_SCANCODE_DOWN},
    {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE},
};

TEST(WebKeys, EveryCodeIsTheWindowsKeyUnderEveryModifier) {
  for (const SameKey& k : kSameKeys) {
    // Each of the five low bits of held stands for one modifier, so 0 to 31 covers every
    // combination, including none. For example, 17 is 16 + 1: Num Lock and Shift.
    for (unsigned held = 0; held < 32; ++held) {
      // Designated initializers must follow the order in which KeyModifiers declares its fields.
      const KeyModifiers mods{.shift = (held & 1) != 0,
                              .ctrl = (held & 2) != 0,
                              .alt = (held & 4) != 0,
                              .capsLock = (held & 8) != 0,
                              .numLock = (held & 16) != 0};
      // The same bits as an SDL mask, which must stay in step with mods above, or the two lookups
      // would be asked different questions. With held at 17 it is KMOD_LSHIFT | KMOD_NUM. Shift,
      // Ctrl and Alt are given by their left-hand flags only.
      const uint16_t sdl = ((held & 1) != 0 ? KMOD_LSHIFT : 0) |
                           ((held & 2) != 0 ? KMOD_LCTRL : 0) | ((held & 4) != 0 ? KMOD_LALT : 0) |
                           ((held & 8) != 0 ? KMOD_CAPS : 0) | ((held & 16) != 0 ? KMOD_NUM : 0);
      const PcKeyPress web = PcKeyOfCode(k.code, mods);
      const PcKeyPress window = PcKeyOf(k.scancode, sdl);
      // Without this, a code unknown to both lookups would pass as equal. It ends the whole test
      // at the first such code, while the comparisons below report and carry on.
      ASSERT_NE(web.key, PcKey::kNone) << k.code;
      EXPECT_EQ(web.key, window.key) << k.code << " with modifiers " << held;
      // A keystroke may be absent, and two absent ones count as equal.
      EXPECT_EQ(web.keystroke, window.keystroke) << k.code << " with modifiers " << held;
    }
  }
}

TEST(WebKeys, KeypadAndGreyKeys) {
  const KeyModifiers numLock{.numLock = true};
  // The keypad's 8 types a digit under Num Lock; the grey arrow above it never does.
  EXPECT_EQ(PcKeyOfCode("Numpad8", numLock).keystroke, Keystroke{0x4838});
  EXPECT_EQ(PcKeyOfCode("ArrowUp", numLock).key, PcKey::kUp);
  // Same high byte as the keypad's 8, but a low byte of 0 where that has 0x38, the ASCII digit.
  EXPECT_EQ(PcKeyOfCode("ArrowUp", numLock).keystroke, Keystroke{0x4800});
  EXPECT_EQ(PcKeyOfCode("Escape", {}).keystroke, kEscKeystroke);
  EXPECT_EQ(PcKeyOfCode("Space", {}).keystroke, kSpaceKeystroke);
}

TEST(WebKeys, KeysThePcLacksAreNone) {
  // Besides real keys outside the table, there are near misses of a valid code: "keya" differs in
  // case and "KeyA " has a trailing space, so a lookup that ignored case or compared only a prefix
  // would fail here.
  for (const char* code : {"MetaLeft", "ContextMenu", "IntlBackslash", "F13", "NumpadEqual",
                           "PrintScreen", "Pause", "keya", "", "KeyA "}) {
    const PcKeyPress press = PcKeyOfCode(code, {});
    EXPECT_EQ(press.key, PcKey::kNone) << code;
    // No key must also mean no keystroke, so both fields are checked.
    EXPECT_FALSE(press.keystroke) << code;
  }
}

}  // namespace
}  // namespace qel
