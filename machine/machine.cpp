/*
 * Carries out what a program and its host do to the machine: mode switches, palette writes, key
 * events, holds and Ctrl-Break. Key events raise inputEvents_ and may fill keyBuffer; the
 * frontend, when set, is told of mode switches, console text and keyboard tests.
 */
#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace qel {
namespace {

std::unique_ptr<Machine> theMachine = std::make_unique<Machine>();

// Place of a failing call: the segment from the source file's name, the offset from its line,
// so the same build always reports the same place.
uint16_t FileSegment(std::string_view file) {
  auto slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // An FNV-1a hash of the bare file name, its halves folded into 16 bits; without the folders, the
  // segment does not depend on where the sources lie.
  uint32_t hash = 2166136261U;
  for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

Machine& TheMachine() { return *theMachine; }

Machine& ResetMachine() {
  // This destroys the old machine, so references from earlier TheMachine calls dangle, and the new
  // one has no frontend until it is set.
  theMachine = std::make_unique<Machine>();
  return *theMachine;
}

Machine::~Machine() { ReleaseAll(); }

void Machine::ReleaseAll() {
  for (auto& [block, size] : blocks) std::free(const_cast<void*>(block));
  blocks.clear();
  heapUsed = 0;
}

std::string ErrorReport(uint8_t code, const Place& place) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.", unsigned{code},
                unsigned{FileSegment(place.file_name())}, unsigned{place.line() & 0xFFFFU});
  return line;
}

void Machine::SetMode(uint8_t newMode) {
  mode = newMode;
  video.fill(0);
  // Only mode 13h reloads the palette; other modes leave the DAC's levels as they stand.
  if (mode == kGraphicsMode) {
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
  dacComponent_ = 0;
}

void Machine::DacWriteData(uint8_t level) {
  Rgb6& entry = dac[dacIndex_];
  uint8_t v = level & 63;
  switch (dacComponent_) {
    case 0: entry.red = v; break;
    case 1: entry.green = v; break;
    default: entry.blue = v; break;
  }
  if (++dacComponent_ == 3) {  // the DAC steps to the next entry after blue
    dacComponent_ = 0;
    // The uint8_t index wraps from 255 to 0, which keeps it inside dac.
    ++dacIndex_;
  }
}

// ---- keyboard

// A full buffer takes no more: the BIOS beeped and dropped the key.
void Machine::Buffer(Keystroke keystroke) {
  if (keyBuffer.size() < kKeyBufferSize) keyBuffer.push_back(keystroke);
}

void Machine::KeyDown(PcKey key, std::optional<Keystroke> keystroke) {
  ++inputEvents_;
  port60 = MakeCode(key);
  switch (key) {
    case PcKey::kLeftShift:
    case PcKey::kRightShift:
    case PcKey::kCtrl:
    case PcKey::kAlt:
    case PcKey::kCapsLock:
    case PcKey::kNumLock:
    case PcKey::kScrollLock: break;
    default: ++keysPressed; break;
  }
  if (keystroke) Buffer(*keystroke);
}

void Machine::KeyUp(PcKey key) {
  ++inputEvents_;
  port60 = BreakCode(key);
}

void Machine::KeyTyped(Keystroke keystroke) {
  ++inputEvents_;
  ++keysPressed;
  Buffer(keystroke);
}

void Machine::CtrlBreak() {
  ++inputEvents_;
  breakPending = true;
  Buffer(kBreakKeystroke);
}

void Machine::HoldInput() {
  setAside_ = std::exchange(keyBuffer, {});
  heldPort60_ = port60;
  heldPressed_ = keysPressed;
  heldBreak_ = breakPending;
}

HeldInput Machine::TakeHeldInput() {
  HeldInput came{std::exchange(keyBuffer, std::move(setAside_)), keysPressed - heldPressed_,
                 breakPending && !heldBreak_};
  // A moved-from deque is not promised to be empty.
  setAside_.clear();
  return came;
}

// TakeHeldInput has already removed the keystrokes, so only the port is put back; keysPressed and
// a pending Ctrl-Break stay.
void Machine::DropHeldInput() { port60 = heldPort60_; }

void Machine::KeepHeldInput(const HeldInput& input) {
  // These queue behind the keystrokes given back: with 4 waiting and 13 typed, 11 fit the buffer's
  // 15 and 2 are dropped.
  for (const Keystroke keystroke : input.typed) KeyTyped(keystroke);
}

void Machine::KeyboardTest() {
  ++keyboardTests;
  if (frontend) frontend->Beat(*this);
}

void Machine::CheckBreak() {
  if (!breakPending) return;
  // Lowered before the throw, so that another check at exit does not throw again for the same
  // Ctrl-Break.
  breakPending = false;
  keyBuffer.clear();
  text.Put("^C");
  if (frontend) frontend->TextPut(*this, "^C");
  text.LineEnd();
  if (frontend) frontend->TextLineEnd(*this);
  throw Halt{255, {}, {}};
}

}  // namespace qel
