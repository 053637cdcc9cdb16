// The last seconds kept and saved: the ring keeps the newest frames, each exact, shared ones
// once and its bytes those of what it holds; through the real frontend, Ctrl+F12 (or save@N)
// saves the frames up to the one shown as the key came, while the run goes on, and says so; a
// save that fails is a notice where someone watches and exit code 74 where nobody does.
#include "sinks/last/last.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "machine/palette.h"
#include "sinks/capture/capture.h"
#include "tests/support/record_support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Frame `n` of a sequence in which every third frame shows the one before again, the others
// `rows` rows changed, and the DAC changes every fifth.
struct Sequence {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenBytes);
  std::array<Rgb6, 256> dac = DefaultPalette();
  void Make(uint32_t n, int rows = 1) {
    if (n % 3 != 0) {
      for (int r = 0; r < rows; ++r) {
        const uint32_t row = (n + r * 7) % 200;
        for (int x = 0; x < 320; ++x) pixels[row * 320 + x] = static_cast<uint8_t>(n * 3 + x + r);
      }
    }
    if (n % 5 == 0) dac[n % 256] = {static_cast<uint8_t>(n % 64), 0, 63};
  }
};

// The bytes of what the frames hold: each frame kept and each one it differs from, and each
// DAC, once.
size_t Held(const std::vector<FrameRing::Kept>& kept) {
  std::set<const void*> seen;
  size_t bytes = 0;
  for (const FrameRing::Kept& k : kept) {
    for (const FrameRing::Packed* p = k.packed.get(); p != nullptr; p = p->before.get()) {
      if (seen.insert(p).second) bytes += p->bytes.size();
    }
    if (seen.insert(k.dac.get()).second) bytes += sizeof *k.dac;
  }
  return bytes;
}

TEST(FrameRing, KeepsTheNewestFramesExactlyAndTheirBytesOnly) {
  struct Case {
    size_t capacity;
    uint32_t frames;
    int changedRows;  // of each new frame: 1 kept as its difference, 200 whole
  };
  // Not yet full, full to the frame, and gone round several times, past the longest chain of
  // differences too.
  for (const Case c : {Case{40, 25, 1}, Case{40, 40, 200}, Case{40, 130, 200}, Case{40, 200, 1}}) {
    SCOPED_TRACE(std::to_string(c.capacity) + " of " + std::to_string(c.frames) + ", rows " +
                 std::to_string(c.changedRows));
    FrameRing ring(c.capacity);
    Sequence sequence;
    std::map<uint32_t, std::pair<std::vector<uint8_t>, std::array<Rgb6, 256>>> shown;
    for (uint32_t n = 1; n <= c.frames; ++n) {
      sequence.Make(n, c.changedRows);
      ring.Push(n, sequence.pixels.data(), sequence.dac);
      shown[n] = {sequence.pixels, sequence.dac};
    }
    std::vector<FrameRing::Kept> kept = ring.Frames();
    const uint32_t first = c.frames > c.capacity ? c.frames - c.capacity + 1 : 1;
    ASSERT_EQ(kept.size(), c.frames - first + 1);
    // Unpacked in order, and each one alone, as a save after another would meet it.
    {  // the unpackers hold a frame each, as a save would
      FrameRing::Unpacker inOrder;
      for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].beat, first + i);
        const uint8_t* pixels = inOrder.Unpack(kept[i]);
        ASSERT_NE(pixels, nullptr);
        ASSERT_TRUE(std::equal(pixels, pixels + kScreenBytes, shown[kept[i].beat].first.begin()))
            << "frame " << kept[i].beat;
        ASSERT_TRUE(*kept[i].dac == shown[kept[i].beat].second) << "frame " << kept[i].beat;
        FrameRing::Unpacker alone;
        const uint8_t* again = alone.Unpack(kept[i]);
        ASSERT_TRUE(again != nullptr &&
                    std::equal(again, again + kScreenBytes, shown[kept[i].beat].first.begin()))
            << "frame " << kept[i].beat << " alone";
      }
    }
    // What it holds and nothing more; a frame shown again costs nothing, one packed far less
    // than its 64,000 bytes.
    EXPECT_EQ(ring.bytes(), Held(kept));
    EXPECT_LT(ring.bytes(), kept.size() * kScreenBytes / 10);
    EXPECT_EQ(kept[1].packed == kept[0].packed, kept[1].beat % 3 == 0);
    // A save holding the frames keeps them counted; once they go, so do their bytes.
    const size_t before = ring.bytes();
    for (uint32_t n = 1; n <= c.capacity; ++n) {
      sequence.Make(c.frames + n, 200);
      ring.Push(c.frames + n, sequence.pixels.data(), sequence.dac);
    }
    EXPECT_GE(ring.bytes(), before);
    kept.clear();
    EXPECT_EQ(ring.bytes(), Held(ring.Frames()));
  }
}

TEST(FrameRing, NoneKeepsNothing) {
  FrameRing ring(0);
  const std::vector<uint8_t> pixels(kScreenBytes, 7);
  ring.Push(1, pixels.data(), DefaultPalette());
  EXPECT_EQ(ring.size(), 0U);
  EXPECT_EQ(ring.bytes(), 0U);
}

// A display that hands over host requests at given keyboard tests and keeps the notices.
struct KeyedDisplay : Display {
  std::map<uint32_t, std::vector<HostAction>> requests;
  std::vector<std::string> notices;
  uint32_t test = 0;
  void TakeInput(Machine& m) override { test = m.keyboardTests; }
  std::vector<HostAction> TakeRequests() override {
    const auto it = requests.find(test);
    return it == requests.end() ? std::vector<HostAction>{} : it->second;
  }
  void Notice(std::string_view text) override { notices.emplace_back(text); }
};

class SaveLast : public ::testing::Test {
 protected:
  void SetUp() override {
    m = &ResetMachine();
    auto keyed = std::make_unique<KeyedDisplay>();
    display = keyed.get();
    frontend = std::make_unique<HostFrontend>(std::move(keyed), nullptr, 0);
    m->frontend = frontend.get();
    ASSERT_EQ(::mkdir((dir / "cap").c_str(), 0777), 0);
    frontend->AddSink(MakeCaptureSink(dir / "cap"));
  }
  void TearDown() override { m->frontend = nullptr; }

  // Two seconds at 10 frames a second (a GIF keeps every frame), at the exact pixels.
  LastSeconds* Add(bool watched = true, std::vector<uint32_t> saves = {}) {
    LastSeconds::Options o;
    o.program = "demo";
    o.folder = shots;
    o.fps = 10;
    o.seconds = 2;
    o.size = kScreenSize;
    o.watched = watched;
    o.scriptedSaves = std::move(saves);
    auto sink = std::make_unique<LastSeconds>(o);
    LastSeconds* last = sink.get();
    frontend->AddSink(std::move(sink));
    return last;
  }

  // `beats` frames of the sequence, or of noise that no GIF packs.
  void Run(uint32_t beats, bool noise = false) {
    m->SetMode(0x13);
    Sequence sequence;
    uint32_t state = 1;
    for (uint32_t n = 1; n <= beats; ++n) {
      sequence.Make(n);
      for (size_t i = 0; i < kScreenBytes; ++i) {
        state = state * 1664525 + 1013904223;
        m->video[i] = noise ? static_cast<uint8_t>(state >> 24) : sequence.pixels[i];
      }
      m->dac = sequence.dac;
      m->KeyboardTest();
    }
  }

  // The files saved, said on standard error at the end: path and frames.
  std::vector<std::pair<std::string, int>> Release() {
    ::testing::internal::CaptureStderr();
    frontend->Release(*m);
    said = ::testing::internal::GetCapturedStderr();
    std::vector<std::pair<std::string, int>> saved;
    const std::regex line("qel: saved (\\S+) \\(([0-9]+) frames, [0-9.]+ s\\)");
    for (std::sregex_iterator it(said.begin(), said.end(), line), end; it != end; ++it) {
      saved.emplace_back((*it)[1], std::stoi((*it)[2]));
    }
    return saved;
  }

  TempDir dir;
  std::string shots = dir / "pictures/qel";  // made when first needed
  std::string said;
  Machine* m = nullptr;
  KeyedDisplay* display = nullptr;
  std::unique_ptr<HostFrontend> frontend;
};

TEST_F(SaveLast, TheKeySavesTheSecondsUpToTheFrameShown) {
  Add();
  display->requests[12] = {HostAction::kSaveLast};  // not yet two seconds: what there is
  display->requests[50] = {HostAction::kSaveLast};
  Run(60);
  const auto saved = Release();
  ASSERT_EQ(saved.size(), 2U) << said;
  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 60U);
  EXPECT_EQ(saved[0].second, 12);
  ExpectGifIsFrames(saved[0].first, {captured.begin(), captured.begin() + 12}, 10);
  EXPECT_EQ(saved[1].second, 20);
  ExpectGifIsFrames(saved[1].first, {captured.begin() + 30, captured.begin() + 50}, 10);
  // Said as it starts, and once made; two in one second are two files.
  EXPECT_NE(saved[0].first, saved[1].first);
  const std::regex saving("saving the last (1\\.2|2\\.0) s as demo-[0-9]{8}-[0-9]{6}(-2)?\\.gif");
  std::vector<std::string> starts, done;
  for (const std::string& n : display->notices) {
    if (std::regex_match(n, saving)) starts.push_back(n);
    if (n.starts_with("saved demo-")) done.push_back(n);
  }
  EXPECT_EQ(starts.size(), 2U) << ::testing::PrintToString(display->notices);
  // Each one made while the run went on is said on the display, as the run ends on the line.
  EXPECT_LE(done.size(), 2U);
  EXPECT_TRUE(m->keyBuffer.empty());
}

TEST_F(SaveLast, AScriptedSaveKeepsOnlyWhatLeadsUpToIt) {
  LastSeconds* last = Add(false, {40});
  frontend->Script({{ScriptedKey::Kind::kSave, 40}});
  Run(90);
  EXPECT_EQ(last->ring().size(), 20U);
  EXPECT_EQ(last->ring().Frames().back().beat, 40U);
  const auto saved = Release();
  ASSERT_EQ(saved.size(), 1U) << said;
  const auto captured = ReadCapture(dir / "cap");
  ExpectGifIsFrames(saved[0].first, {captured.begin() + 20, captured.begin() + 40}, 10);
}

TEST_F(SaveLast, WhatCannotBeSavedIsSaid) {
  struct Case {
    const char* why;
    int seconds;
    uint32_t at;
    const char* notice;
  };
  const Case cases[] = {
      {"nothing kept", 0, 5, "nothing kept to save: QEL_LAST=0 keeps no frame"},
      {"nothing shown yet", 2, 0, "nothing shown yet to save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LastSeconds::Options o;
    o.program = "demo";
    o.folder = shots;
    o.seconds = c.seconds;
    LastSeconds sink(o);
    const std::vector<uint8_t> pixels(kScreenBytes);
    const std::array<Rgb6, 256> dac = DefaultPalette();
    for (uint32_t n = 1; n <= c.at; ++n) sink.Take({n, pixels.data(), dac});
    EXPECT_EQ(sink.Act(HostAction::kSaveLast, {c.at, pixels.data(), dac}), c.notice);
    EXPECT_EQ(sink.Finish(), "");
  }
  EXPECT_FALSE(fs::exists(shots));
}

TEST_F(SaveLast, AFolderThatCannotBeMadeIsANotice) {
  std::ofstream(dir / "pictures") << "not a folder";
  Add();
  display->requests[5] = {HostAction::kSaveLast};
  Run(10);
  Release();
  ASSERT_EQ(display->notices.size(), 1U);
  EXPECT_EQ(display->notices[0].rfind("cannot save the last seconds: cannot make the folder", 0),
            0U)
      << display->notices[0];
  EXPECT_EQ(m->keyboardTests, 10U);
}

// A full disk: where someone watches, a notice and the run goes on; where nobody does, the run
// ends as a failed write does, with the line that says so.
TEST_F(SaveLast, ASaveThatFillsTheDiskFailsAsTheRunIsWatched) {
  ASSERT_EQ(::mkdir((dir / "pictures").c_str(), 0777), 0);
  const TinyDisk disk("256k", dir / "pictures");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "unwatched");
    if (!watched) {  // a fresh machine and frontend
      TearDown();
      fs::remove_all(dir / "cap");
      SetUp();
    }
    Add(watched, {15});
    if (watched) {
      display->requests[15] = {HostAction::kSaveLast};
    } else {
      frontend->Script({{ScriptedKey::Kind::kSave, 15}});
    }
    Run(15, true);
    ::testing::internal::CaptureStderr();
    int code = 0;
    std::string detail;
    try {
      frontend->Release(*m);
    } catch (const Halt& halt) {
      code = halt.code;
      detail = halt.detail;
    }
    said = ::testing::internal::GetCapturedStderr();
    const std::string line = watched ? said : detail;
    EXPECT_EQ(code, watched ? 0 : 74);
    EXPECT_NE(line.find("qel: cannot save " + shots + "/demo-"), std::string::npos) << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
    EXPECT_TRUE(fs::is_empty(shots)) << "no temporary is left";
  }
}

}  // namespace
}  // namespace qel::test
