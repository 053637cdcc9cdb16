// Bytes a terminal sends, as PC keys; Esc alone against Esc as the start of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal_keys.h"

namespace qel {
namespace {

using Kind = TerminalKey::Kind;
using std::chrono::milliseconds;

TerminalKey Key(uint8_t make, uint8_t ch) {
  return {Kind::kKey, make, static_cast<Keystroke>(make << 8 | ch)};
}
const TerminalKey kEsc{Kind::kEsc, kEscMake, kEscKeystroke};
const TerminalKey kBreak{Kind::kBreak, 0, kBreakKeystroke};
const TerminalKey kForeign{Kind::kKey, 0, kForeignKeystroke};

std::vector<TerminalKey> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  const auto t0 = KeyDecoder::Clock::now();
  decoder.Feed(bytes, t0);
  return decoder.Take(t0);
}

TEST(TerminalKeys, BytesBecomeKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TerminalKey> keys;
  };
  const Case cases[] = {
      {"letter", "a", {Key(0x1E, 'a')}},
      {"shifted letter", "Q", {Key(0x10, 'Q')}},
      {"shifted digit", "!", {Key(0x02, '!')}},
      {"space", " ", {Key(0x39, ' ')}},
      {"Enter", "\r", {Key(0x1C, 0x0D)}},
      {"Backspace", "\x7f", {Key(0x0E, 0x08)}},
      {"Ctrl-A", "\x01", {Key(0x1E, 0x01)}},
      {"Ctrl-C is Ctrl-Break", "\x03", {kBreak}},
      {"up", "\x1b[A", {Key(0x48, 0)}},
      {"Ctrl-right", "\x1b[1;5C", {Key(0x4D, 0)}},
      {"F1", "\x1bOP", {Key(0x3B, 0)}},
      {"F5", "\x1b[15~", {Key(0x3F, 0)}},
      {"Page Down", "\x1b[6~", {Key(0x51, 0)}},
      {"unknown sequence is still a key", "\x1b[99~", {kForeign}},
      {"focus report is no key", "\x1b[I", {}},
      {"Alt-a", "\x1b" "a", {Key(0x1E, 0)}},
      {"UTF-8 character", "\xC3\xA9", {kForeign}},
      {"Esc then Ctrl-C", "\x1b\x03", {kEsc, kBreak}},
      {"several at once", "ab\x1b[B", {Key(0x1E, 'a'), Key(0x30, 'b'), Key(0x50, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(TerminalKeys, LoneEscWaitsAMomentForMore) {
  KeyDecoder decoder;
  const auto t0 = KeyDecoder::Clock::now();
  decoder.Feed("\x1b", t0);
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(10)).empty()) << "it may begin a sequence";
  EXPECT_EQ(decoder.Take(t0 + milliseconds(60)), std::vector<TerminalKey>{kEsc});
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(200)).empty()) << "counted once";

  // The rest of a sequence arriving in a later read still makes one key.
  decoder.Feed("\x1b", t0);
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(5)).empty());
  decoder.Feed("[", t0 + milliseconds(8));
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(10)).empty());
  decoder.Feed("D", t0 + milliseconds(12));
  EXPECT_EQ(decoder.Take(t0 + milliseconds(12)), std::vector<TerminalKey>{Key(0x4B, 0)});

  // Two Esc presses: the first is known at once, the second after the wait.
  decoder.Feed("\x1b\x1b", t0);
  EXPECT_EQ(decoder.Take(t0), std::vector<TerminalKey>{kEsc});
  EXPECT_EQ(decoder.Take(t0 + milliseconds(60)), std::vector<TerminalKey>{kEsc});

  // A broken sequence gives up after the wait too: Esc, then the bytes as typed.
  decoder.Feed("\x1b[1", t0);
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(10)).empty());
  EXPECT_EQ(decoder.Take(t0 + milliseconds(60)),
            (std::vector<TerminalKey>{kEsc, Key(0x1A, '['), Key(0x02, '1')}));
}

}  // namespace
}  // namespace qel
