#include "displays/terminal/terminal_keys.h"

#include <charconv>
#include <iterator>
#include <optional>

namespace qel {
namespace {

using Kind = TerminalKey::Kind;

TerminalKey Key(PcKey key, KeyModifiers modifiers = {}) {
  return {Kind::kKey, key, KeystrokeOf(key, modifiers)};
}
TerminalKey Foreign() { return {Kind::kKey, PcKey::kNone, kForeignKeystroke}; }
const TerminalKey kEsc{Kind::kEsc, PcKey::kEsc, kEscKeystroke};

// A single byte that is not Esc: a character or a control byte, as the US layout types it.
TerminalKey ByteKey(uint8_t b) {
  if (b == 0x03) return {Kind::kBreak, PcKey::kNone, kBreakKeystroke};
  if (const auto typed = KeyOfCharacter(b)) return Key(typed->key, typed->modifiers);
  return Foreign();
}

// The keys of the editing block and the function keys, by the number of "ESC [ n ~".
std::optional<TerminalKey> TildeKey(int n) {
  constexpr PcKey kTilde[] = {
      PcKey::kNone,   PcKey::kHome,     PcKey::kInsert, PcKey::kDelete, PcKey::kEnd,   // 0..4
      PcKey::kPageUp, PcKey::kPageDown, PcKey::kHome,   PcKey::kEnd,    PcKey::kNone,  // 5..9
      PcKey::kNone,   PcKey::kF1,       PcKey::kF2,     PcKey::kF3,     PcKey::kF4,    // 10..14
      PcKey::kF5,     PcKey::kNone,     PcKey::kF6,     PcKey::kF7,     PcKey::kF8,    // 15..19
      PcKey::kF9,     PcKey::kF10,      PcKey::kNone,   PcKey::kF11,    PcKey::kF12};  // 20..24
  if (n < 0 || n >= static_cast<int>(std::size(kTilde)) || kTilde[n] == PcKey::kNone) {
    return std::nullopt;
  }
  return Key(kTilde[n]);
}

// F12 is the host's: a screenshot, with Shift a recording, with Ctrl the last seconds saved.
TerminalKey F12Key(bool shift, bool ctrl) {
  const Kind kind = ctrl ? Kind::kSaveLast : shift ? Kind::kRecord : Kind::kShot;
  return {kind, PcKey::kNone, std::nullopt};
}

// The key of a final letter, after "ESC [" or "ESC O".
std::optional<TerminalKey> LetterKey(char final) {
  switch (final) {
    case 'A': return Key(PcKey::kUp);
    case 'B': return Key(PcKey::kDown);
    case 'C': return Key(PcKey::kRight);
    case 'D': return Key(PcKey::kLeft);
    case 'H': return Key(PcKey::kHome);
    case 'F': return Key(PcKey::kEnd);
    case 'E': return Key(PcKey::kKeypad5);
    case 'Z': return Key(PcKey::kTab, {.shift = true});
    case 'M': return Key(PcKey::kEnter);  // keypad Enter
    case 'P': return Key(PcKey::kF1);
    case 'Q': return Key(PcKey::kF2);
    case 'R': return Key(PcKey::kF3);
    case 'S': return Key(PcKey::kF4);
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
        key = kEsc;
        return 1;
      }
      const std::string_view params = bytes.substr(2, j - 2);
      if ((final == 'I' || final == 'O') && params.empty()) return j + 1;  // focus in, out
      // The device attributes, answering the display's query after it stopped waiting.
      if (final == 'c' && !params.empty() && params[0] == '?') return j + 1;
      std::optional<TerminalKey> found;
      if (final == '~') {
        int n = 0;
        for (char c : params) {
          if (c < '0' || c > '9') break;
          n = n * 10 + (c - '0');
          if (n > 1000) break;
        }
        found = TildeKey(n);
        if (n == 24) {
          // F12 is the host's; "24;2" is with Shift, "24;5" with Ctrl (the modifier less one,
          // bit 0 Shift, bit 2 Ctrl).
          int modifier = 1;
          const auto semicolon = params.find(';');
          if (semicolon != std::string_view::npos) {
            std::from_chars(params.data() + semicolon + 1, params.data() + params.size(), modifier);
          }
          const int held = modifier >= 1 ? modifier - 1 : 0;
          found = F12Key((held & 1) != 0, (held & 4) != 0);
        }
      } else if (params == "24" && (final == '^' || final == '@')) {
        found = F12Key(final == '@', true);  // rxvt's Ctrl+F12, and with Shift
      } else {
        found = LetterKey(static_cast<char>(final));
      }
      key = found ? *found : Foreign();
      return j + 1;
    }
    // kitty's answer to a graphics query, ESC _ G ... ESC \ : no key either.
    if (next == '_' && bytes.size() > 2 && bytes[2] == 'G') {
      const size_t end = bytes.find("\x1b\\", 3);
      return end == std::string_view::npos ? 0 : end + 2;
    }
    if (next == 'O') {
      if (bytes.size() < 3) return 0;
      const std::optional<TerminalKey> found = LetterKey(bytes[2]);
      key = found ? *found : Foreign();
      return 3;
    }
    if (next >= 0x20 && next < 0x7F) {  // Alt with a character key
      const auto typed = KeyOfCharacter(next);
      key = typed ? Key(typed->key, {.alt = true}) : Foreign();
      return 2;
    }
    // Esc before another control byte or a second Esc: each counts on its own.
    key = kEsc;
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

// Whether `bytes` may be the start of a terminal's answer to a query: the device attributes
// (ESC [ ? ...) or kitty's (ESC _ G ...), or as much of either as has come.
bool MayBeAnswer(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '\x1b') return false;
  if (bytes.size() == 1) return true;
  if (bytes[1] == '[') {
    if (bytes.size() == 2) return true;
    if (bytes[2] != '?') return false;
    return bytes.find_first_not_of("0123456789;", 3) == std::string_view::npos;
  }
  return bytes[1] == '_' && (bytes.size() == 2 || bytes[2] == 'G');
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
      const std::string_view rest = std::string_view(pending_).substr(at);
      if (now < answerUntil_ && MayBeAnswer(rest)) break;  // the rest of an answer may come
      if (now - since_ < kEscWait) break;
      // Nothing more came: the first byte stands alone, unless it began an answer, which
      // no key begins as.
      const bool answer = rest.size() > 2 && MayBeAnswer(rest);
      used = answer ? rest.size() : 1;
      if (!answer) key = static_cast<uint8_t>(pending_[at]) == 0x1B ? kEsc : Foreign();
    }
    if (key) keys.push_back(*key);
    // The device attributes end every answer: no more is expected.
    if (!key && pending_.compare(at, 3, "\x1b[?") == 0) answerUntil_ = {};
    at += used;
  }
  pending_.erase(0, at);
  return keys;
}

}  // namespace qel
