// The frontend: the one object between the machine and this computer. It owns the display,
// the console, the pace, the scripted keys, the Ctrl-C flag and the frame sinks. At each beat
// (the program's keyboard test) it applies the keys scripted for that test, shows the screen,
// hands the frame to every sink, sleeps to the frame's time, and takes in the keys that came.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/machine.h"
#include "host/console.h"
#include "host/display.h"
#include "host/frame_sink.h"
#include "host/pacer.h"

namespace qel {

// What the host's own keys do, F12 and Shift+F12 (host/shots.h). Each returns the notice for
// the display to show, or nothing.
class HostKeys {
 public:
  virtual ~HostKeys() = default;
  virtual std::string Save(const Frame& frame) = 0;             // F12
  virtual std::string ToggleRecording(const Frame& frame) = 0;  // Shift+F12
  virtual std::string Take(const Frame& frame) = 0;             // every frame shown
  virtual std::string Finish() = 0;                             // at the end of the run
};

// A scripted keyboard event, applied just before keyboard test `test`.
struct ScriptedKey {
  enum class Kind { kEsc, kKey, kBreak } kind;
  uint32_t test;
};

class HostFrontend final : public Frontend {
 public:
  // The console is the display's own when it has one, else `mirror` (which may be null).
  HostFrontend(std::unique_ptr<Display> display, std::unique_ptr<Console> mirror, int fps);
  ~HostFrontend() override;
  HostFrontend(const HostFrontend&) = delete;
  HostFrontend& operator=(const HostFrontend&) = delete;

  void Script(const std::vector<ScriptedKey>& keys);
  void AddSink(std::unique_ptr<FrameSink> sink);
  // What F12 and Shift+F12 do; without this they do nothing.
  void EnableHostKeys(std::unique_ptr<HostKeys> keys);
  // From here until Release, Ctrl-C from the terminal is a Ctrl-Break, taken in at the next
  // beat or console line end (so it can end flat during its table pass).
  void CatchCtrlC();
  // Gives the display back, then finishes the sinks; a sink's failure throws Halt. A
  // recording started by key is saved first, and a line on standard error says where.
  void Release(const Machine& machine);

  void ModeSet(Machine& machine) override;
  void TextCleared(Machine& machine) override;
  void TextMoved(Machine& machine, int column, int row) override;
  void TextPut(Machine& machine, std::string_view text) override;
  void TextLineEnd(Machine& machine) override;
  void Beat(Machine& machine) override;

 private:
  void TakeCtrlC(Machine& machine);
  void TakeRequests(Machine& machine);
  void StopCatchingCtrlC();

  std::unique_ptr<Display> display_;
  std::unique_ptr<Console> mirror_;
  Console* console_;
  Pacer pacer_;
  std::vector<ScriptedKey> script_;
  std::vector<std::unique_ptr<FrameSink>> sinks_;
  std::unique_ptr<HostKeys> hostKeys_;
  bool catching_ = false;
  bool released_ = false;
};

// Runs a program's main sequence on `machine` reporting to `frontend`, and ends it the way it
// asked to end: a Ctrl-Break still recorded acts at exit, then the display is given back
// and the sinks finished (a sink's failure counts when the program itself ended well).
// Returns how it ended (code 0 for a normal end).
Halt RunOn(Machine& machine, HostFrontend& frontend, ProgramMain main);

}  // namespace qel
