/*
 * Carries out a DOS program's platform calls on one Machine object: video mode, DAC, keyboard,
 * heap, random numbers and text. The free functions fetch the current machine through TheMachine
 * and change its state; an attached frontend is told of mode and text changes afterwards, so it
 * sees the new state. The error stop and a Ctrl-Break both end the program by throwing Halt, which
 * unwinds the program's stack.
 */
#include "common/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel {
namespace {

std::unique_ptr<Machine> theMachine = std::make_unique<Machine>();

// Place of a failing call: the segment from the source file's name, the offset from its line,
// so the same build always reports the same place.
uint16_t FileSegment(std::string_view file) {
  // Dropping the folders keeps the segment the same wherever the source tree lies.
  auto slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261U;
  for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

Machine& TheMachine() { return *theMachine; }

Machine& ResetMachine() {
  // The new machine is built before the old one is destroyed. The old destructor frees its heap
  // blocks, so earlier references to the machine, its video pointer and its blocks are all invalid
  // afterwards.
  theMachine = std::make_unique<Machine>();
  return *theMachine;
}

Machine::~Machine() { ReleaseAll(); }

void Machine::ReleaseAll() {
  for (auto& [block, size] : blocks) std::free(const_cast<void*>(block));
  // Emptying the map keeps a later call, such as the destructor's, from freeing the blocks twice.
  blocks.clear();
  heapUsed = 0;
}

std::string ErrorReport(uint8_t code, const Place& place) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.", unsigned{code},
                unsigned{FileSegment(place.file_name())}, unsigned{place.line() & 0xFFFFU});
  return line;
}

// ---- display

void Machine::SetMode(uint8_t newMode) {
  // Every mode set blanks video memory, even for the same mode. Mode 13h also reloads the palette;
  // any other mode clears the text instead and leaves the DAC as it was.
  mode = newMode;
  video.fill(0);
  if (mode == 0x13) {
    dac = DefaultPalette();
  } else {
    text.Clear();
    if (frontend) frontend->TextCleared(*this);
  }
  dacIndex_ = 0;
  dacComponent_ = 0;
  if (frontend) frontend->ModeSet(*this);
}

void Machine::DacWriteIndex(uint8_t index) {
  dacIndex_ = index;
  // Abandons a half-written entry: the next data byte is red again.
  dacComponent_ = 0;
}

void Machine::DacWriteData(uint8_t level) {
  Rgb6& entry = dac[dacIndex_];
  // Levels have six bits, so 63 stays 63 but 64 becomes 0; callers scale 8-bit levels down first.
  uint8_t v = level & 63;
  switch (dacComponent_) {
    case 0: entry.red = v; break;
    case 1: entry.green = v; break;
    default: entry.blue = v; break;
  }
  if (++dacComponent_ == 3) {  // the DAC steps to the next entry after blue
    dacComponent_ = 0;
    ++dacIndex_;
  }
}

// ---- keyboard

// A full buffer takes no more: the BIOS beeped and dropped the key.
void Machine::Buffer(Keystroke keystroke) {
  if (keyBuffer.size() < kKeyBufferSize) keyBuffer.push_back(keystroke);
}

void Machine::KeyDown(PcKey key, std::optional<Keystroke> keystroke) {
  // The port changes even if there is no keystroke or the buffer is full, so a program polling the
  // port still sees the key.
  port60 = MakeCode(key);
  if (keystroke) Buffer(*keystroke);
}

void Machine::KeyUp(PcKey key) { port60 = BreakCode(key); }

void Machine::KeyTyped(Keystroke keystroke) { Buffer(keystroke); }

void Machine::CtrlBreak() {
  // The flag stands apart from the buffer, so a break is recorded even when a full buffer drops
  // its keystroke. It acts at the next CheckBreak.
  breakPending = true;
  Buffer(kBreakKeystroke);
}

void Machine::KeyboardTest() {
  ++keyboardTests;
  if (frontend) frontend->Beat(*this);
}

void Machine::CheckBreak() {
  if (!breakPending) return;
  // Cleared before the throw, so one break stops the program once. Waiting keystrokes go with it.
  breakPending = false;
  keyBuffer.clear();
  text.Put("^C");
  if (frontend) frontend->TextPut(*this, "^C");
  text.LineEnd();
  if (frontend) frontend->TextLineEnd(*this);
  throw Halt{255, {}, {}};
}

// ---- the seam

[[noreturn]] void RunError(uint8_t code, Place place) { throw Halt{code, ErrorReport(code, place), {}}; }

[[noreturn]] void RunError(uint8_t code, std::string_view detail, Place place) {
  throw Halt{code, ErrorReport(code, place), std::string(detail)};
}

void BiosVideo(uint16_t ax) {
  // The high byte is the function, the low byte the mode: 0x0013 sets mode 13h. Other functions
  // are ignored.
  if ((ax >> 8) == 0) TheMachine().SetMode(static_cast<uint8_t>(ax));
}

void PortOut(uint16_t port, uint8_t value) {
  Machine& m = TheMachine();
  if (port == 0x3C8) m.DacWriteIndex(value);
  if (port == 0x3C9) m.DacWriteData(value);
}

uint8_t PortIn(uint16_t port) {
  Machine& m = TheMachine();
  if (port != kKeyboardPort) return 0xFF;
  // The test runs before the port is read, so a key the frontend delivers during its beat shows in
  // this very read.
  m.KeyboardTest();
  return m.port60;
}

bool KeyPressed() {
  Machine& m = TheMachine();
  m.KeyboardTest();
  return !m.keyBuffer.empty();
}

uint8_t* VideoMemory() { return TheMachine().video.data(); }

void* GetMem(uint32_t size, Place place) {
  Machine& m = TheMachine();
  if (m.heapLimit && m.heapUsed + size > *m.heapLimit) RunError(203, place);
  // A zero-size request still gets a block of its own, but is recorded as 0, so FreeMem must be
  // given 0 too.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) RunError(203, place);
  m.blocks[block] = size;
  m.heapUsed += size;
  return block;
}

void FreeMem(void* block, uint32_t size, Place place) {
  Machine& m = TheMachine();
  // The lookup comes before anything is changed, so a null pointer or a second release ends in
  // error 204 with the heap count intact.
  auto it = m.blocks.find(block);
  // Releasing a block that is not there, or with another size, is an invalid pointer operation.
  if (it == m.blocks.end() || it->second != size) RunError(204, place);
  m.blocks.erase(it);
  m.heapUsed -= size;
  std::free(block);
}

void Randomize() {
  Machine& m = TheMachine();
  // A preset seed makes a run repeatable; otherwise the clock varies it.
  uint64_t seed = m.seed ? *m.seed
                         : static_cast<uint64_t>(
                               std::chrono::system_clock::now().time_since_epoch().count());
  m.random.seed(seed);
}

uint16_t Random(uint16_t n) {
  if (n == 0) return 0;
  // Draws below 2^64 mod n are thrown away, so every result is equally likely.
  const uint64_t range = n;
  // Unsigned wrap-around makes this 2^64 mod n without a wider type. For n = 3 it is 1: only the
  // draw 0 is rejected, and the remaining 2^64 - 1 values divide evenly by 3. For a power of two
  // it is 0 and nothing is rejected.
  const uint64_t threshold = (0 - range) % range;
  uint64_t x = 0;
  do {
    x = TheMachine().random();
  } while (x < threshold);
  return static_cast<uint16_t>(x % range);
}

void ClrScr() {
  Machine& m = TheMachine();
  m.text.Clear();
  if (m.frontend) m.frontend->TextCleared(m);
}

void GotoXY(int column, int row) {
  Machine& m = TheMachine();
  m.text.MoveTo(column - 1, row - 1);
  // Passes on the position the text screen reports after the move, not the one asked for, so the
  // two cannot drift apart.
  if (m.frontend) m.frontend->TextMoved(m, m.text.Column(), m.text.Row());
}

void Write(std::string_view text) {
  Machine& m = TheMachine();
  m.text.Put(text);
  if (m.frontend) m.frontend->TextPut(m, text);
}

void Write(long value) { Write(std::to_string(value)); }

void WriteLn() {
  Machine& m = TheMachine();
  m.text.LineEnd();
  if (m.frontend) m.frontend->TextLineEnd(m);
  // Checked after the line end has been written and shown, so the ^C stands on the line below the
  // text.
  m.CheckBreak();
}

}  // namespace qel

namespace qel {

// The palette mode 13h loads: the 16 EGA colours, 16 greys, nine 24-hue rings
// (three brightnesses, three saturations each), then 8 black entries.
const std::array<Rgb6, 256>& DefaultPalette() {
  // Built on the first call and shared from then on; SetMode copies it, so DAC writes do not alter
  // it.
  static const std::array<Rgb6, 256> palette = [] {
    std::array<Rgb6, 256> p{};
    constexpr uint8_t kEga[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each ring runs between a low and a high level in five steps.
    constexpr uint8_t kRamps[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i) p[i] = {kEga[i][0], kEga[i][1], kEga[i][2]};
    for (int i = 0; i < 16; ++i) p[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
    for (int ring = 0; ring < 9; ++ring) {
      const uint8_t* r = kRamps[ring];
      const uint8_t lo = r[0], hi = r[4];
      // Blue to magenta to red to yellow to green to cyan and back to blue.
      const Rgb6 hues[24] = {
          {lo, lo, hi},   {r[1], lo, hi}, {r[2], lo, hi}, {r[3], lo, hi},
          {hi, lo, hi},   {hi, lo, r[3]}, {hi, lo, r[2]}, {hi, lo, r[1]},
          {hi, lo, lo},   {hi, r[1], lo}, {hi, r[2], lo}, {hi, r[3], lo},
          {hi, hi, lo},   {r[3], hi, lo}, {r[2], hi, lo}, {r[1], hi, lo},
          {lo, hi, lo},   {lo, hi, r[1]}, {lo, hi, r[2]}, {lo, hi, r[3]},
          {lo, hi, hi},   {lo, r[3], hi}, {lo, r[2], hi}, {lo, r[1], hi}};
      // Ring 3, hue 8 lands at 32 + 72 + 8 = 112 and is the pure red {28, 0, 0}. The last hue of
      // ring 8 is entry 247; 248 to 255 keep their zero initial value.
      for (int h = 0; h < 24; ++h) p[32 + ring * 24 + h] = hues[h];
    }
    return p;
  }();
  return palette;
}

}  // namespace qel
