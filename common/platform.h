// The platform seam: the services a DOS PC with a VGA gives a program, and nothing else.
// The programs, vga/ and common/ call only these; the machine behind them is plain state
// (machine/machine.h), and the frontend shows it on this computer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// Where a failing call stands in the source: the error stop's place.
class Place {
 public:
  static constexpr Place current(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return Place(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr Place(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

// Start-up, exit and the error stop.
using ProgramMain = void (*)();
// Runs the program `name` on the host the environment selects; returns the exit code.
int RunProgram(std::string_view name, ProgramMain main);
// Ends the program with "Runtime error NNN at SSSS:OOOO." and exit code `code`.
[[noreturn]] void RunError(uint8_t code, Place place = Place::current());
// The same, with one plain line for standard error that tells the user more (which file).
[[noreturn]] void RunError(uint8_t code, std::string_view detail, Place place = Place::current());

// BIOS INT 10h: AH the function (0: set video mode), AL the mode.
void BiosVideo(uint16_t ax);
// The VGA's ports: 3C8h (DAC write index), 3C9h (DAC data) out; 60h (keyboard data) in.
void PortOut(uint16_t port, uint8_t value);
// Reading port 60h (kKeyboardPort) is the keyboard test of flat and zoom.
uint8_t PortIn(uint16_t port);
// The keyboard controller's data port, which holds the last byte the keyboard sent, and the
// byte it holds once Esc is pressed (Esc's make code).
constexpr uint16_t kKeyboardPort = 0x60;
constexpr uint8_t kEscMake = 0x01;
// BIOS INT 16h function 1: true while a keystroke waits; it stays in the buffer.
// This is the keyboard test of goldbob and shadebob.
bool KeyPressed();
// The 64 KiB video memory window at A000h:0.
uint8_t* VideoMemory();
constexpr uint32_t kVideoMemorySize = 65536;

// DOS files: each returns 0 or the DOS error code of the failure.
using FileHandle = int;
uint16_t DosOpen(std::string_view name, FileHandle& handle);  // 3Dh, read only
uint16_t DosSeek(FileHandle handle, uint32_t position);       // 42h, from the start
uint16_t DosRead(FileHandle handle, void* buffer, uint16_t count, uint16_t& read);  // 3Fh
uint16_t DosClose(FileHandle handle);                                               // 3Eh
uint16_t DosGetCurrentDir(std::string& folder);                                     // 47h

// The heap: a block is released with the size it was allocated with.
void* GetMem(uint32_t size, Place place = Place::current());
void FreeMem(void* block, uint32_t size, Place place = Place::current());

// The random source: seeded once, then Random(n) gives 0..n-1, all equally likely.
void Randomize();
uint16_t Random(uint16_t n);

// Console text, written straight to the 80x25 text screen at the cursor.
void ClrScr();
void GotoXY(int column, int row);  // 1-based
void Write(std::string_view text);
void Write(long value);
// A line end; a recorded Ctrl-Break takes effect here.
void WriteLn();

}  // namespace qel
