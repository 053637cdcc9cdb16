/*
 * Turns a browser key code into a PC key and the keystroke that goes with it. A constant table
 * pairs each code string with its key, and the lookup scans it, adjusts the modifiers for grey
 * keys and hands key and modifiers to KeystrokeOf. Nothing is kept between calls, so the caller
 * supplies the modifier state each time.
 */
#include "displays/web/web_keys.h"

namespace qel {
namespace {

// One row of the table. Several rows may share a key: "Numpad7" and "Home" both give kHome, and
// only the grey flag tells them apart.
struct CodeKey {
  std::string_view code;
  PcKey key;
  bool grey = false;  // an enhanced grey key: Num Lock and Shift never make it a digit
};

// Each code appears once, so the order of rows does not affect the result. Left and right Ctrl,
// and likewise Alt, fold into one key, while the two Shifts stay distinct.
constexpr CodeKey kKeys[] = {
    {"Escape", PcKey::kEsc},
    {"Digit1", PcKey::k1},
    {"Digit2", PcKey::k2},
    {"Digit3", PcKey::k3},
    {"Digit4", PcKey::k4},
    {"Digit5", PcKey::k5},
    {"Digit6", PcKey::k6},
    {"Digit7", PcKey::k7},
    {"Digit8", PcKey::k8},
    {"Digit9", PcKey::k9},
    {"Digit0", PcKey::k0},
    {"Minus", PcKey::kMinus},
    {"Equal", PcKey::kEquals},
    {"Backspace", PcKey::kBackspace},
    {"Tab", PcKey::kTab},
    {"KeyQ", PcKey::kQ},
    {"KeyW", PcKey::kW},
    {"KeyE", PcKey::kE},
    {"KeyR", PcKey::kR},
    {"KeyT", PcKey::kT},
    {"KeyY", PcKey::kY},
    {"KeyU", PcKey::kU},
    {"KeyI", PcKey::kI},
    {"KeyO", PcKey::kO},
    {"KeyP", PcKey::kP},
    {"BracketLeft", PcKey::kLeftBracket},
    {"BracketRight", PcKey::kRightBracket},
    {"Enter", PcKey::kEnter},
    {"ControlLeft", PcKey::kCtrl},
    {"ControlRight", PcKey::kCtrl},
    {"KeyA", PcKey::kA},
    {"KeyS", PcKey::kS},
    {"KeyD", PcKey::kD},
    {"KeyF", PcKey::kF},
    {"KeyG", PcKey::kG},
    {"KeyH", PcKey::kH},
    {"KeyJ", PcKey::kJ},
    {"KeyK", PcKey::kK},
    {"KeyL", PcKey::kL},
    {"Semicolon", PcKey::kSemicolon},
    {"Quote", PcKey::kApostrophe},
    {"Backquote", PcKey::kBackquote},
    {"ShiftLeft", PcKey::kLeftShift},
    {"Backslash", PcKey::kBackslash},
    {"KeyZ", PcKey::kZ},
    {"KeyX", PcKey::kX},
    {"KeyC", PcKey::kC},
    {"KeyV", PcKey::kV},
    {"KeyB", PcKey::kB},
    {"KeyN", PcKey::kN},
    {"KeyM", PcKey::kM},
    {"Comma", PcKey::kComma},
    {"Period", PcKey::kPeriod},
    {"Slash", PcKey::kSlash},
    {"ShiftRight", PcKey::kRightShift},
    {"NumpadMultiply", PcKey::kKeypadStar},
    {"AltLeft", PcKey::kAlt},
    {"AltRight", PcKey::kAlt},
    {"Space", PcKey::kSpace},
    {"CapsLock", PcKey::kCapsLock},
    {"F1", PcKey::kF1},
    {"F2", PcKey::kF2},
    {"F3", PcKey::kF3},
    {"F4", PcKey::kF4},
    {"F5", PcKey::kF5},
    {"F6", PcKey::kF6},
    {"F7", PcKey::kF7},
    {"F8", PcKey::kF8},
    {"F9", PcKey::kF9},
    {"F10", PcKey::kF10},
    {"F11", PcKey::kF11},
    {"F12", PcKey::kF12},
    {"NumLock", PcKey::kNumLock},
    {"ScrollLock", PcKey::kScrollLock},
    {"Numpad7", PcKey::kHome},
    {"Numpad8", PcKey::kUp},
    {"Numpad9", PcKey::kPageUp},
    {"NumpadSubtract", PcKey::kKeypadMinus},
    {"Numpad4", PcKey::kLeft},
    {"Numpad5", PcKey::kKeypad5},
    {"Numpad6", PcKey::kRight},
    {"NumpadAdd", PcKey::kKeypadPlus},
    {"Numpad1", PcKey::kEnd},
    {"Numpad2", PcKey::kDown},
    {"Numpad3", PcKey::kPageDown},
    {"Numpad0", PcKey::kInsert},
    {"NumpadDecimal", PcKey::kDelete},
    {"NumpadEnter", PcKey::kEnter, true},
    {"NumpadDivide", PcKey::kSlash, true},
    {"Home", PcKey::kHome, true},
    {"ArrowUp", PcKey::kUp, true},
    {"PageUp", PcKey::kPageUp, true},
    {"ArrowLeft", PcKey::kLeft, true},
    {"ArrowRight", PcKey::kRight, true},
    {"End", PcKey::kEnd, true},
    {"ArrowDown", PcKey::kDown, true},
    {"PageDown", PcKey::kPageDown, true},
    {"Insert", PcKey::kInsert, true},
    {"Delete", PcKey::kDelete, true},
};

}  // namespace

PcKeyPress PcKeyOfCode(std::string_view code, KeyModifiers modifiers) {
  for (const CodeKey& k : kKeys) {
    // The match is exact and case-sensitive: "keya" does not find "KeyA".
    if (k.code != code) continue;
    if (k.grey) {
      // The parameter is a copy, so clearing these leaves the caller's state alone. "ArrowUp" with
      // Num Lock on thus asks for the same keystroke as "Numpad8" with Num Lock off and Shift up;
      // other modifiers pass through.
      modifiers.numLock = false;
      modifiers.shift = false;
    }
    return {k.key, KeystrokeOf(k.key, modifiers)};
  }
  // A code with no row, such as "Pause" or an empty string, gives a value-initialised press rather
  // than an error.
  return {};
}

}  // namespace qel
