// Bytes from a terminal in raw mode, as the keys a PC keyboard would have sent: set-1 make
// codes and BIOS keystrokes. A lone Esc is told from the start of an escape sequence by
// waiting a moment for more bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"

namespace qel {

struct TerminalKey {
  // kShot, kRecord and kSaveLast: F12, Shift+F12 and Ctrl+F12, the host's own keys.
  enum class Kind { kKey, kEsc, kBreak, kShot, kRecord, kSaveLast };
  Kind kind = Kind::kKey;
  PcKey key = PcKey::kNone;  // kNone for a key the PC keyboard lacks: port 60h is left alone
  std::optional<Keystroke> keystroke;
  bool operator==(const TerminalKey&) const = default;
};

// The keystroke of a key the PC keyboard lacks (a character beyond ASCII, F13, ...).
constexpr Keystroke kForeignKeystroke = 0x003F;

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // Terminals send a sequence in one go; a person cannot type Esc and '[' this close.
  static constexpr Clock::duration kEscWait = std::chrono::milliseconds(50);

  // Bytes read from the terminal at `now`.
  void Feed(std::string_view bytes, Clock::time_point now);
  // The keys complete at `now`. Bytes that may still begin a sequence wait until kEscWait
  // has passed without more; then an Esc counts alone.
  std::vector<TerminalKey> Take(Clock::time_point now);
  // Until `until` the terminal may still answer a query, in parts: bytes that may begin its
  // answer (an Esc among them) wait for the rest until then. An answer cut off is dropped,
  // never typed.
  void ExpectAnswer(Clock::time_point until) { answerUntil_ = until; }

 private:
  std::string pending_;
  Clock::time_point since_{};        // when pending_ last grew
  Clock::time_point answerUntil_{};  // while an answer may still come
};

}  // namespace qel
