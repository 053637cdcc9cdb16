// The platform seam's services, each on the one machine of the process.
#include <chrono>
#include <cstdlib>
#include <string>

#include "common/platform.h"
#include "machine/machine.h"

namespace qel {

// Thrown as an exception, so a caller such as GetMem goes no further, and the catcher gets the
// code, the report and an empty detail.
[[noreturn]] void RunError(uint8_t code, Place place) {
  throw Halt{code, ErrorReport(code, place), {}};
}

[[noreturn]] void RunError(uint8_t code, std::string_view detail, Place place) {
  throw Halt{code, ErrorReport(code, place), std::string(detail)};
}

// The high byte of ax picks the service and the low byte is its argument: 0x0013 has 0 on top, so
// mode 0x13 is set. Other services do nothing.
void BiosVideo(uint16_t ax) {
  if ((ax >> 8) == 0) TheMachine().SetMode(static_cast<uint8_t>(ax));
}

void PortOut(uint16_t port, uint8_t value) {
  Machine& m = TheMachine();
  if (port == kDacWriteIndexPort) m.DacWriteIndex(value);
  if (port == kDacDataPort) m.DacWriteData(value);
}

uint8_t PortIn(uint16_t port) {
  Machine& m = TheMachine();
  if (port != kKeyboardPort) return 0xFF;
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
  // malloc(0) may return null, which would pass for running out of memory, so one byte is asked
  // for. The block is still entered with size 0, the size FreeMem must then be given.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) RunError(203, place);
  m.blocks[block] = size;
  m.heapUsed += size;
  return block;
}

void FreeMem(void* block, uint32_t size, Place place) {
  Machine& m = TheMachine();
  auto it = m.blocks.find(block);
  // Releasing a block that is not there, or with another size, is an invalid pointer operation.
  if (it == m.blocks.end() || it->second != size) RunError(204, place);
  m.blocks.erase(it);
  m.heapUsed -= size;
  std::free(block);
}

void Randomize() {
  Machine& m = TheMachine();
  uint64_t seed =
      m.seed ? *m.seed
             : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  m.random.seed(seed);
}

uint16_t Random(uint16_t n) {
  if (n == 0) return 0;
  // Draws below 2^64 mod n are thrown away, so every result is equally likely.
  const uint64_t range = n;
  // 0 - range wraps to 2^64 - range, which leaves the same remainder as 2^64. For n = 10 that is
  // 6, so draws 0 to 5 are dropped and the rest divide evenly into tens.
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
  // Callers count from 1 and the screen from 0, and MoveTo clamps: GotoXY(100, 0) lands on column
  // 79, row 0. The front end is told that clamped position, not the one asked for.
  m.text.MoveTo(column - 1, row - 1);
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
  m.CheckBreak();
}

}  // namespace qel
