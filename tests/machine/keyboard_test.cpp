// The PC keyboard: SDL's keys as make codes and BIOS keystrokes, the keypad included, and the
// US layout's characters.
#include <gtest/gtest.h>

#include "displays/window/window_keys.h"
#include "machine/keyboard.h"

namespace qel {
namespace {

// Each case sends an SDL scan code and modifier mask through PcKeyOf and checks the key and the
// keystroke apart, since a key can have a make code and yet store no keystroke.
TEST(Keyboard, SdlKeysBecomeMakeCodesAndKeystrokes) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    uint16_t modifiers;
    PcKey key;
    // The high byte is the scan code and the low byte the character: 0x1E61 is key 0x1E with 'a'
    // (0x61). A low byte of 0 means no character, as for F1, 0x3B00; nullopt means that nothing
    // goes into the buffer.
    std::optional<Keystroke> keystroke;
  };
  // The rows come in groups that differ in modifiers alone. Caps Lock and Shift cancel out, so
  // both together give 0x61 again, and Num Lock and Shift do the same on the keypad, giving
  // 0x4F00. The grey keys share PcKey values with the keypad, so just the SDL scan code can tell
  // that Num Lock must not turn grey Up into 8.
  const Case cases[] = {
      {"a", SDL_SCANCODE_A, 0, PcKey::kA, 0x1E61},
      {"Shift-a", SDL_SCANCODE_A, KMOD_LSHIFT, PcKey::kA, 0x1E41},
      {"Caps Lock a", SDL_SCANCODE_A, KMOD_CAPS, PcKey::kA, 0x1E41},
      {"Caps Lock Shift-a", SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, PcKey::kA, 0x1E61},
      {"Ctrl-a", SDL_SCANCODE_A, KMOD_LCTRL, PcKey::kA, 0x1E01},
      {"Alt-a", SDL_SCANCODE_A, KMOD_LALT, PcKey::kA, 0x1E00},
      {"z", SDL_SCANCODE_Z, 0, PcKey::kZ, 0x2C7A},
      {"1", SDL_SCANCODE_1, 0, PcKey::k1, 0x0231},
      {"Shift-1", SDL_SCANCODE_1, KMOD_LSHIFT, PcKey::k1, 0x0221},
      {"Ctrl-1 stores nothing", SDL_SCANCODE_1, KMOD_LCTRL, PcKey::k1, std::nullopt},
      {"0", SDL_SCANCODE_0, 0, PcKey::k0, 0x0B30},
      {"Esc", SDL_SCANCODE_ESCAPE, 0, PcKey::kEsc, 0x011B},
      {"space", SDL_SCANCODE_SPACE, 0, PcKey::kSpace, 0x3920},
      {"Enter", SDL_SCANCODE_RETURN, 0, PcKey::kEnter, 0x1C0D},
      {"Backspace", SDL_SCANCODE_BACKSPACE, 0, PcKey::kBackspace, 0x0E08},
      {"Shift-Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, PcKey::kTab, 0x0F00},
      {"backslash", SDL_SCANCODE_BACKSLASH, 0, PcKey::kBackslash, 0x2B5C},
      {"F1", SDL_SCANCODE_F1, 0, PcKey::kF1, 0x3B00},
      {"Shift-F1", SDL_SCANCODE_F1, KMOD_LSHIFT, PcKey::kF1, 0x5400},
      {"Alt-F10", SDL_SCANCODE_F10, KMOD_LALT, PcKey::kF10, 0x7100},
      {"F11", SDL_SCANCODE_F11, 0, PcKey::kF11, 0x8500},
      {"keypad 1", SDL_SCANCODE_KP_1, 0, PcKey::kEnd, 0x4F00},
      {"keypad 1, Num Lock", SDL_SCANCODE_KP_1, KMOD_NUM, PcKey::kEnd, 0x4F31},
      {"keypad 1, Num Lock and Shift", SDL_SCANCODE_KP_1, KMOD_NUM | KMOD_LSHIFT, PcKey::kEnd,
       0x4F00},
      {"keypad 0", SDL_SCANCODE_KP_0, 0, PcKey::kInsert, 0x5200},
      {"keypad 5, Num Lock", SDL_SCANCODE_KP_5, KMOD_NUM, PcKey::kKeypad5, 0x4C35},
      {"keypad 8, Ctrl", SDL_SCANCODE_KP_8, KMOD_LCTRL, PcKey::kUp, 0x8D00},
      {"keypad point, Num Lock", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, PcKey::kDelete, 0x532E},
      {"keypad plus", SDL_SCANCODE_KP_PLUS, 0, PcKey::kKeypadPlus, 0x4E2B},
      {"keypad minus", SDL_SCANCODE_KP_MINUS, 0, PcKey::kKeypadMinus, 0x4A2D},
      {"keypad star", SDL_SCANCODE_KP_MULTIPLY, 0, PcKey::kKeypadStar, 0x372A},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, 0, PcKey::kEnter, 0x1C0D},
      {"keypad slash", SDL_SCANCODE_KP_DIVIDE, 0, PcKey::kSlash, 0x352F},
      {"grey Up is never a digit", SDL_SCANCODE_UP, KMOD_NUM, PcKey::kUp, 0x4800},
      {"grey Delete", SDL_SCANCODE_DELETE, 0, PcKey::kDelete, 0x5300},
      {"Shift stores nothing", SDL_SCANCODE_LSHIFT, 0, PcKey::kLeftShift, std::nullopt},
      {"right Ctrl", SDL_SCANCODE_RCTRL, 0, PcKey::kCtrl, std::nullopt},
      {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, 0, PcKey::kNumLock, std::nullopt},
      {"no such key on a PC", SDL_SCANCODE_LGUI, 0, PcKey::kNone, std::nullopt},
  };
  for (const Case& c : cases) {
    const PcKeyPress press = PcKeyOf(c.scancode, c.modifiers);
    EXPECT_EQ(MakeCode(press.key), MakeCode(c.key)) << c.name;
    // An empty optional equals no keystroke value, so a key that should store nothing fails here
    // even if it gives a zero keystroke.
    EXPECT_EQ(press.keystroke, c.keystroke) << c.name;
  }
}

// The scan code a keystroke carries is its key's make code, for every key that stores one
// (F11 and F12 came later and got codes of their own): a key numbered wrong, or a row of the
// table on the wrong key, shows here.
TEST(Keyboard, KeystrokesCarryTheirKeysMakeCode) {
  int keys = 0;
  for (int code = 1; code <= 0x58; ++code) {
    const auto key = static_cast<PcKey>(code);
    // Codes are cast straight from the number, so KeystrokeOf also meets codes that no key uses
    // and must answer nullopt for them.
    if (const auto k = KeystrokeOf(key, {})) {
      // F11 has make code 0x57 but keystroke 0x8500, F12 has 0x58 and 0x8600; elsewhere the two
      // codes agree.
      const int expected = code == 0x57 ? 0x85 : code == 0x58 ? 0x86 : code;
      EXPECT_EQ(*k >> 8, expected) << "key " << code;
      ++keys;
    }
  }
  // Without this count the loop would pass if KeystrokeOf gave nothing at all. Of 88 codes, two
  // Shifts, Ctrl, Alt, three locks and three unused codes drop out, leaving 78.
  EXPECT_EQ(keys, 0x58 - 10) << "all but Ctrl, Alt, the Shifts, the locks and three unused codes";
  // Codes the AT keyboard's make codes are known by.
  EXPECT_EQ(MakeCode(PcKey::kEsc), 0x01);
  EXPECT_EQ(MakeCode(PcKey::kSpace), 0x39);
  EXPECT_EQ(MakeCode(PcKey::kF10), 0x44);
  EXPECT_EQ(MakeCode(PcKey::kDelete), 0x53);
  // A release is the make code with bit 7 set: 0x01 becomes 0x81.
  EXPECT_EQ(BreakCode(PcKey::kEsc), 0x81);
}

// A round trip: KeyOfCharacter picks a key and modifiers, and KeystrokeOf must turn that pair back
// into the character. 'A' (0x41) needs the A key with Shift, which stores 0x1E41.
TEST(Keyboard, EveryAsciiCharacterIsTypedByItsKey) {
  for (int c = 0x20; c <= 0x7E; ++c) {
    const auto typed = KeyOfCharacter(static_cast<uint8_t>(c));
    ASSERT_TRUE(typed) << "character " << c;
    const auto keystroke = KeystrokeOf(typed->key, typed->modifiers);
    ASSERT_TRUE(keystroke) << "character " << c;
    // Just the character byte is compared; the scan code half is held to the key's number by the
    // test above.
    EXPECT_EQ(*keystroke & 0xFF, c) << "character " << c;
  }
  // Here the whole keystroke counts, because two keys can give one control byte: 0x0D must come
  // from Enter (0x1C0D), not from Ctrl-M. Bytes 0x08 and 0x7F both map to Backspace, so 0x7F does
  // not come back as itself.
  const struct {
    uint8_t byte;
    Keystroke keystroke;
  } controls[] = {{0x01, 0x1E01}, {0x00, 0x0300}, {0x08, 0x0E08}, {0x7F, 0x0E08}, {0x09, 0x0F09},
                  {0x0D, 0x1C0D}, {0x1B, 0x011B}, {0x1C, 0x2B1C}, {0x1F, 0x0C1F}};
  for (const auto& c : controls) {
    const auto typed = KeyOfCharacter(c.byte);
    // The braces widen the byte to int, as a uint8_t would print as a character.
    ASSERT_TRUE(typed) << "byte " << int{c.byte};
    EXPECT_EQ(KeystrokeOf(typed->key, typed->modifiers), c.keystroke) << "byte " << int{c.byte};
  }
  // 0x80 is the first byte past 7-bit ASCII, and no key types it.
  EXPECT_FALSE(KeyOfCharacter(0x80));
}

}  // namespace
}  // namespace qel
