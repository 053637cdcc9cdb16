/*
 * Translates both ways between PC keys and the keystrokes a BIOS stores for them. KeystrokeOf
 * works out letters and F1 to F10 from their make codes and looks other keys up in kRows;
 * KeyOfCharacter searches the same tables backwards for the key and modifier that type a byte.
 * Since both directions share kRows and kLetterRows, a changed entry alters both. No state is kept
 * between calls.
 */
#include "machine/keyboard.h"

#include <array>
#include <cstring>

namespace qel {
namespace {

// One key's keystrokes: alone, with Shift, with Ctrl, with Alt; 0 where the BIOS stores none.
struct KeyRow {
  PcKey key;
  Keystroke plain, shift, ctrl, alt;
};

// The keys that are not letters or function keys, as the BIOS keyboard handler translates
// them. On the keypad the Shift column is the digit, which Num Lock also selects.
constexpr KeyRow kRows[] = {
    {PcKey::kEsc, 0x011B, 0x011B, 0x011B, 0x0100},
    {PcKey::k1, 0x0231, 0x0221, 0, 0x7800},
    {PcKey::k2, 0x0332, 0x0340, 0x0300, 0x7900},
    {PcKey::k3, 0x0433, 0x0423, 0, 0x7A00},
    {PcKey::k4, 0x0534, 0x0524, 0, 0x7B00},
    {PcKey::k5, 0x0635, 0x0625, 0, 0x7C00},
    {PcKey::k6, 0x0736, 0x075E, 0x071E, 0x7D00},
    {PcKey::k7, 0x0837, 0x0826, 0, 0x7E00},
    {PcKey::k8, 0x0938, 0x092A, 0, 0x7F00},
    {PcKey::k9, 0x0A39, 0x0A28, 0, 0x8000},
    {PcKey::k0, 0x0B30, 0x0B29, 0, 0x8100},
    {PcKey::kMinus, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {PcKey::kEquals, 0x0D3D, 0x0D2B, 0, 0x8300},
    {PcKey::kBackspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {PcKey::kTab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {PcKey::kLeftBracket, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {PcKey::kRightBracket, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {PcKey::kEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {PcKey::kSemicolon, 0x273B, 0x273A, 0, 0x2700},
    {PcKey::kApostrophe, 0x2827, 0x2822, 0, 0x2800},
    {PcKey::kBackquote, 0x2960, 0x297E, 0, 0x2900},
    {PcKey::kBackslash, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {PcKey::kComma, 0x332C, 0x333C, 0, 0x3300},
    {PcKey::kPeriod, 0x342E, 0x343E, 0, 0x3400},
    {PcKey::kSlash, 0x352F, 0x353F, 0, 0x3500},
    {PcKey::kKeypadStar, 0x372A, 0x372A, 0x9600, 0x3700},
    {PcKey::kSpace, 0x3920, 0x3920, 0x3920, 0x3920},
    {PcKey::kHome, 0x4700, 0x4737, 0x7700, 0},
    {PcKey::kUp, 0x4800, 0x4838, 0x8D00, 0},
    {PcKey::kPageUp, 0x4900, 0x4939, 0x8400, 0},
    {PcKey::kKeypadMinus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {PcKey::kLeft, 0x4B00, 0x4B34, 0x7300, 0},
    {PcKey::kKeypad5, 0x4C00, 0x4C35, 0x8F00, 0},
    {PcKey::kRight, 0x4D00, 0x4D36, 0x7400, 0},
    {PcKey::kKeypadPlus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {PcKey::kEnd, 0x4F00, 0x4F31, 0x7500, 0},
    {PcKey::kDown, 0x5000, 0x5032, 0x9100, 0},
    {PcKey::kPageDown, 0x5100, 0x5133, 0x7600, 0},
    {PcKey::kInsert, 0x5200, 0x5230, 0x9200, 0},
    {PcKey::kDelete, 0x5300, 0x532E, 0x9300, 0},
    {PcKey::kF11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {PcKey::kF12, 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// The letter rows of the US layout, each from its first make code.
struct LetterRow {
  PcKey first;
  const char* letters;
};
// Make codes run without a gap within a row, so a letter's place in its string is its distance
// from the first key: r is 3 after kQ, 0x10 + 3 = 0x13.
constexpr LetterRow kLetterRows[] = {
    {PcKey::kQ, "qwertyuiop"}, {PcKey::kA, "asdfghjkl"}, {PcKey::kZ, "zxcvbnm"}};

PcKey Offset(PcKey first, std::ptrdiff_t by) { return static_cast<PcKey>(MakeCode(first) + by); }

// The letter a make code stands for, or 0.
char LetterOf(PcKey key) {
  for (const LetterRow& row : kLetterRows) {
    // The uint8_t codes promote to int, so a key before the row gives a negative distance, which
    // the test below turns away.
    const auto at = MakeCode(key) - MakeCode(row.first);
    if (at >= 0 && at < static_cast<int>(std::strlen(row.letters))) return row.letters[at];
  }
  return 0;
}

// The range takes in kKeypadMinus and kKeypadPlus too; their plain and shift columns are equal, so
// Num Lock makes no difference to them.
bool OnKeypad(PcKey key) { return key >= PcKey::kHome && key <= PcKey::kDelete; }

std::optional<Keystroke> Stored(Keystroke k) {
  return k != 0 ? std::optional<Keystroke>(k) : std::nullopt;
}

}  // namespace

std::optional<Keystroke> KeystrokeOf(PcKey key, KeyModifiers mods) {
  const auto high = static_cast<Keystroke>(MakeCode(key) << 8);
  if (const char letter = LetterOf(key); letter != 0) {
    // Alt is tested before Ctrl and wins when both are held, here and for the other keys. Alt
    // leaves the character byte 0, while Ctrl puts the letter's number there: Ctrl-C is 0x2E03.
    if (mods.alt) return high;
    if (mods.ctrl) return static_cast<Keystroke>(high | (letter - 'a' + 1));
    // Shift and Caps Lock cancel out: with both on, the letter is small.
    const bool upper = mods.shift != mods.capsLock;
    return static_cast<Keystroke>(high | (upper ? letter - 'a' + 'A' : letter));
  }
  if (key >= PcKey::kF1 && key <= PcKey::kF10) {
    // For F3, n is 2: Alt gives 0x6A00, Ctrl 0x6000 and Shift 0x5600.
    const int n = MakeCode(key) - MakeCode(PcKey::kF1);
    if (mods.alt) return static_cast<Keystroke>((0x68 + n) << 8);
    if (mods.ctrl) return static_cast<Keystroke>((0x5E + n) << 8);
    if (mods.shift) return static_cast<Keystroke>((0x54 + n) << 8);
    return high;
  }
  for (const KeyRow& row : kRows) {
    if (row.key != key) continue;
    if (mods.alt) return Stored(row.alt);
    if (mods.ctrl) return Stored(row.ctrl);
    // Num Lock turns the keypad's keys into digits, and Shift turns them back.
    const bool shifted = OnKeypad(key) ? mods.shift != mods.numLock : mods.shift;
    return Stored(shifted ? row.shift : row.plain);
  }
  return std::nullopt;  // Shift, Ctrl, Alt and the lock keys store nothing
}

std::optional<TypedBy> KeyOfCharacter(uint8_t c) {
  // These bytes must be taken before the Ctrl range below, which would otherwise make 0x08 Ctrl-H,
  // 0x09 Ctrl-I and 0x0D Ctrl-M.
  switch (c) {
    case 0x08:
    case 0x7F: return TypedBy{PcKey::kBackspace, {}};
    case 0x09: return TypedBy{PcKey::kTab, {}};
    case 0x0D: return TypedBy{PcKey::kEnter, {}};
    case 0x1B: return TypedBy{PcKey::kEsc, {}};
    default: break;
  }
  if (c >= 'a' && c <= 'z') {
    for (const LetterRow& row : kLetterRows) {
      if (const char* at = std::strchr(row.letters, c)) {
        return TypedBy{Offset(row.first, at - row.letters), {}};
      }
    }
  }
  if (c >= 'A' && c <= 'Z') {
    auto typed = KeyOfCharacter(static_cast<uint8_t>(c - 'A' + 'a'));
    // No test for an empty result is needed: the three letter rows hold all of a to z, so the
    // inner call finds a key.
    typed->modifiers.shift = true;
    return typed;
  }
  if (c >= 0x01 && c <= 0x1A) {  // Ctrl with a letter
    // 0x03 becomes c, which comes back as kC with Ctrl added.
    auto typed = KeyOfCharacter(static_cast<uint8_t>(c - 1 + 'a'));
    typed->modifiers.ctrl = true;
    return typed;
  }
  for (const KeyRow& row : kRows) {
    if (OnKeypad(row.key) || row.key == PcKey::kKeypadStar) continue;  // the main keys type these
    // A whole keystroke of 0 means none is stored, hence the second half of each test. For c = 0
    // it passes over the empty Ctrl entry of k1 and settles on k2 with Ctrl, 0x0300.
    if ((row.plain & 0xFF) == c && row.plain != 0) return TypedBy{row.key, {}};
    if ((row.shift & 0xFF) == c && row.shift != 0) return TypedBy{row.key, {.shift = true}};
    if ((row.ctrl & 0xFF) == c && row.ctrl != 0) return TypedBy{row.key, {.ctrl = true}};
  }
  return std::nullopt;
}

}  // namespace qel
