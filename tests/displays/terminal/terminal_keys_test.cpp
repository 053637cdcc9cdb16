// Bytes a terminal sends, as PC keys; Esc alone against Esc as the start of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "displays/terminal/terminal_keys.h"

namespace qel {
namespace {

using Kind = TerminalKey::Kind;
using std::chrono::milliseconds;

// A key and the character its keystroke carries.
TerminalKey Key(PcKey key, uint8_t ch) {
  return {Kind::kKey, key, static_cast<Keystroke>(MakeCode(key) << 8 | ch)};
}
const TerminalKey kEsc{Kind::kEsc, PcKey::kEsc, kEscKeystroke};
const TerminalKey kBreak{Kind::kBreak, PcKey::kNone, kBreakKeystroke};
const TerminalKey kForeign{Kind::kKey, PcKey::kNone, kForeignKeystroke};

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
      {"letter", "a", {Key(PcKey::kA, 'a')}},
      {"shifted letter", "Q", {Key(PcKey::kQ, 'Q')}},
      {"shifted digit", "!", {Key(PcKey::k1, '!')}},
      {"space", " ", {Key(PcKey::kSpace, ' ')}},
      {"Enter", "\r", {Key(PcKey::kEnter, 0x0D)}},
      {"Backspace", "\x7f", {Key(PcKey::kBackspace, 0x08)}},
      {"Ctrl-A", "\x01", {Key(PcKey::kA, 0x01)}},
      {"Ctrl-C is Ctrl-Break", "\x03", {kBreak}},
      {"up", "\x1b[A", {Key(PcKey::kUp, 0)}},
      {"Ctrl-right", "\x1b[1;5C", {Key(PcKey::kRight, 0)}},
      {"F1", "\x1bOP", {Key(PcKey::kF1, 0)}},
      {"F5", "\x1b[15~", {Key(PcKey::kF5, 0)}},
      {"Page Down", "\x1b[6~", {Key(PcKey::kPageDown, 0)}},
      {"unknown sequence is still a key", "\x1b[99~", {kForeign}},
      {"focus report is no key", "\x1b[I", {}},
      {"device attributes are no key", "\x1b[?62;4;22c", {}},
      {"kitty's answer is no key",
       "a\x1b_Gi=31;OK\x1b\\b",
       {Key(PcKey::kA, 'a'), Key(PcKey::kB, 'b')}},
      {"Alt-a",
       "\x1b"
       "a",
       {Key(PcKey::kA, 0)}},
      {"UTF-8 character", "\xC3\xA9", {kForeign}},
      {"Esc then Ctrl-C", "\x1b\x03", {kEsc, kBreak}},
      {"several at once",
       "ab\x1b[B",
       {Key(PcKey::kA, 'a'), Key(PcKey::kB, 'b'), Key(PcKey::kDown, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  // Alt-_ is still a key, though kitty's answers begin with the same two bytes.
  EXPECT_EQ(Decode("\x1b_"), Decode("\x1b-"));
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
  EXPECT_EQ(decoder.Take(t0 + milliseconds(12)), std::vector<TerminalKey>{Key(PcKey::kLeft, 0)});

  // Two Esc presses: the first is known at once, the second after the wait.
  decoder.Feed("\x1b\x1b", t0);
  EXPECT_EQ(decoder.Take(t0), std::vector<TerminalKey>{kEsc});
  EXPECT_EQ(decoder.Take(t0 + milliseconds(60)), std::vector<TerminalKey>{kEsc});

  // A broken sequence gives up after the wait too: Esc, then the bytes as typed.
  decoder.Feed("\x1b[1", t0);
  EXPECT_TRUE(decoder.Take(t0 + milliseconds(10)).empty());
  EXPECT_EQ(decoder.Take(t0 + milliseconds(60)),
            (std::vector<TerminalKey>{kEsc, Key(PcKey::kLeftBracket, '['), Key(PcKey::k1, '1')}));
}

// While the terminal may still answer its question, what may begin the answer waits for the
// rest however long it takes to come, and is no key: a lone Esc counts once that time is up,
// an answer cut off there is dropped.
TEST(TerminalKeys, AnAnswerStillToComeIsNoKey) {
  const auto t0 = KeyDecoder::Clock::now();
  const auto until = t0 + milliseconds(1000);
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> parts;  // at ms, bytes
    std::vector<TerminalKey> keys;                   // all, once the time is up
  } cases[] = {
      {"the attributes in two parts, 300 ms apart", {{0, "\x1b"}, {300, "[?62;4c"}}, {}},
      {"kitty's answer in three", {{0, "\x1b_Gi=31"}, {200, ";OK\x1b"}, {600, "\\"}}, {}},
      {"a lone Esc", {{0, "\x1b"}}, {kEsc}},
      {"an answer cut off, then a key", {{0, "\x1b[?6"}, {1100, "a"}}, {Key(PcKey::kA, 'a')}},
      {"an arrow at once", {{0, "\x1b[A"}}, {Key(PcKey::kUp, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.ExpectAnswer(until);
    std::vector<TerminalKey> keys;
    for (const auto& [ms, bytes] : c.parts) {
      const auto at = t0 + milliseconds(ms);
      for (const TerminalKey& key : decoder.Take(at)) keys.push_back(key);
      decoder.Feed(bytes, at);
      for (const TerminalKey& key : decoder.Take(at + milliseconds(60))) keys.push_back(key);
    }
    for (const TerminalKey& key : decoder.Take(until + milliseconds(60))) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(TerminalKeys, F12WithShiftOrCtrlIsTheHostsOwn) {
  const TerminalKey shot{Kind::kShot, PcKey::kNone, std::nullopt};
  const TerminalKey record{Kind::kRecord, PcKey::kNone, std::nullopt};
  const TerminalKey last{Kind::kSaveLast, PcKey::kNone, std::nullopt};
  struct Case {
    std::string bytes;
    std::vector<TerminalKey> keys;
  };
  const Case cases[] = {
      {"\x1b[24~", {shot}},
      {"\x1b[24;2~", {record}},                                                 // Shift
      {"\x1b[24;5~", {last}},                                                   // Ctrl
      {"\x1b[24;6~", {last}},                                                   // Ctrl+Shift
      {"\x1b[24;10~", {record}},                                                // Meta+Shift
      {"\x1b[24;3~", {shot}},                                                   // Alt
      {"\x1b[24^", {last}},                                                     // rxvt's Ctrl
      {"\x1b[24@", {last}},                                                     // and Shift
      {"\x1b[23^", {kForeign}},                                                 // rxvt's Ctrl+F11
      {"\x1b[23~", {{Kind::kKey, PcKey::kF11, KeystrokeOf(PcKey::kF11, {})}}},  // the machine's
      {"a\x1b[24~b", {Key(PcKey::kA, 'a'), shot, Key(PcKey::kB, 'b')}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.bytes.substr(1);
}

}  // namespace
}  // namespace qel
