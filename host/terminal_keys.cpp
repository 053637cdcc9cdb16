#include "host/terminal_keys.h"

#include <cstring>
#include <optional>

namespace qel {
namespace {

using Kind = TerminalKey::Kind;

TerminalKey Key(uint8_t make, uint8_t ch) {
  return {Kind::kKey, make, static_cast<Keystroke>(make << 8 | ch)};
}
TerminalKey Foreign() { return {Kind::kKey, 0, kForeignKeystroke}; }

// The US layout: each row's characters, unshifted and shifted, from its first make code.
struct KeyRow {
  uint8_t first;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow kRows[] = {{0x02, "1234567890-=", "!@#$%^&*()_+"},
                            {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
                            {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
                            {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"}};

uint8_t MakeOfCharacter(char c) {
  if (c == ' ') return 0x39;
  for (const KeyRow& row : kRows) {
    if (const char* p = std::strchr(row.plain, c); p != nullptr && c != 0) {
      return static_cast<uint8_t>(row.first + (p - row.plain));
    }
    if (const char* p = std::strchr(row.shifted, c); p != nullptr && c != 0) {
      return static_cast<uint8_t>(row.first + (p - row.shifted));
    }
  }
  return 0;
}

// A single byte that is not Esc.
TerminalKey ByteKey(uint8_t b) {
  switch (b) {
    case 0x03: return {Kind::kBreak, 0, kBreakKeystroke};
    case 0x0D: return Key(0x1C, 0x0D);
    case 0x09: return Key(0x0F, 0x09);
    case 0x08: case 0x7F: return Key(0x0E, 0x08);
    case 0x00: return Key(0x03, 0x00);  // Ctrl-2
    case 0x1C: return Key(0x2B, b);     // Ctrl-backslash
    case 0x1D: return Key(0x1B, b);     // Ctrl-]
    case 0x1E: return Key(0x07, b);     // Ctrl-6
    case 0x1F: return Key(0x0C, b);     // Ctrl-minus
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return Key(MakeOfCharacter(static_cast<char>('a' + b - 1)), b);
  if (b >= 0x20 && b < 0x7F) {
    const uint8_t make = MakeOfCharacter(static_cast<char>(b));
    return make != 0 ? Key(make, b) : Foreign();
  }
  return Foreign();
}

// The keys of the editing block and the function keys, by the number of "ESC [ n ~".
std::optional<TerminalKey> TildeKey(int n) {
  uint8_t make = 0;
  if (n >= 11 && n <= 15) make = static_cast<uint8_t>(0x3B + n - 11);       // F1..F5
  else if (n >= 17 && n <= 21) make = static_cast<uint8_t>(0x40 + n - 17);  // F6..F10
  else {
    switch (n) {
      case 1: case 7: make = 0x47; break;  // Home
      case 2: make = 0x52; break;          // Insert
      case 3: make = 0x53; break;          // Delete
      case 4: case 8: make = 0x4F; break;  // End
      case 5: make = 0x49; break;          // Page Up
      case 6: make = 0x51; break;          // Page Down
      case 23: make = 0x57; break;         // F11
      case 24: make = 0x58; break;         // F12
      default: return std::nullopt;
    }
  }
  return Key(make, 0);
}

// The key of a final letter, after "ESC [" or "ESC O".
std::optional<TerminalKey> LetterKey(char final) {
  switch (final) {
    case 'A': return Key(0x48, 0);
    case 'B': return Key(0x50, 0);
    case 'C': return Key(0x4D, 0);
    case 'D': return Key(0x4B, 0);
    case 'H': return Key(0x47, 0);
    case 'F': return Key(0x4F, 0);
    case 'E': return Key(0x4C, 0);  // keypad 5
    case 'Z': return Key(0x0F, 0);  // Shift-Tab
    case 'M': return Key(0x1C, 0x0D);  // keypad Enter
    case 'P': return Key(0x3B, 0);
    case 'Q': return Key(0x3C, 0);
    case 'R': return Key(0x3D, 0);
    case 'S': return Key(0x3E, 0);
    default: return std::nullopt;
  }
}

// Decodes one key at the front of `bytes`: the number of bytes it takes, or 0 when more
// bytes may still complete it. `key` is left empty for input that is no key (focus reports).
size_t Decode(std::string_view bytes, std::optional<TerminalKey>& key) {
  const auto b = static_cast<uint8_t>(bytes[0]);
  if (b == 0x1B) {
    if (bytes.size() < 2) return 0;
    const auto next = static_cast<uint8_t>(bytes[1]);
    if (next == '[') {
      size_t j = 2;
      while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) >= 0x20 &&
             static_cast<uint8_t>(bytes[j]) < 0x40) {
        ++j;
      }
      if (j == bytes.size()) return 0;
      const auto final = static_cast<uint8_t>(bytes[j]);
      if (final > 0x7E) {  // not a sequence after all: Esc, then the rest as typed
        key = TerminalKey{Kind::kEsc, kEscMake, kEscKeystroke};
        return 1;
      }
      const std::string_view params = bytes.substr(2, j - 2);
      if ((final == 'I' || final == 'O') && params.empty()) return j + 1;  // focus in, out
      std::optional<TerminalKey> found;
      if (final == '~') {
        int n = 0;
        for (char c : params) {
          if (c < '0' || c > '9') break;
          n = n * 10 + (c - '0');
          if (n > 1000) break;
        }
        found = TildeKey(n);
      } else {
        found = LetterKey(static_cast<char>(final));
      }
      key = found ? *found : Foreign();
      return j + 1;
    }
    if (next == 'O') {
      if (bytes.size() < 3) return 0;
      const std::optional<TerminalKey> found = LetterKey(bytes[2]);
      key = found ? *found : Foreign();
      return 3;
    }
    if (next >= 0x20 && next < 0x7F) {  // Alt with a character key
      const TerminalKey plain = ByteKey(next);
      key = plain.make != 0 ? Key(plain.make, 0) : plain;
      return 2;
    }
    // Esc before another control byte or a second Esc: each counts on its own.
    key = TerminalKey{Kind::kEsc, kEscMake, kEscKeystroke};
    return 1;
  }
  if (b >= 0xC0 && b < 0xF8) {  // the lead byte of a UTF-8 character beyond ASCII
    const size_t length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    size_t have = 1;
    while (have < length && have < bytes.size() &&
           (static_cast<uint8_t>(bytes[have]) & 0xC0) == 0x80) {
      ++have;
    }
    if (have < length && have == bytes.size()) return 0;
    key = Foreign();
    return have;
  }
  key = ByteKey(b);
  return 1;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  since_ = now;
}

std::vector<TerminalKey> KeyDecoder::Take(Clock::time_point now) {
  std::vector<TerminalKey> keys;
  size_t at = 0;
  while (at < pending_.size()) {
    std::optional<TerminalKey> key;
    size_t used = Decode(std::string_view(pending_).substr(at), key);
    if (used == 0) {
      if (now - since_ < kEscWait) break;
      // Nothing more came: the first byte stands alone.
      used = 1;
      key = static_cast<uint8_t>(pending_[at]) == 0x1B
                ? TerminalKey{Kind::kEsc, kEscMake, kEscKeystroke}
                : Foreign();
    }
    if (key) keys.push_back(*key);
    at += used;
  }
  pending_.erase(0, at);
  return keys;
}

}  // namespace qel
