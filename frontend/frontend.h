// The frontend: the one object between the machine and this computer. It owns the display,
// the console, the pace, the scripted keys, the Ctrl-C flag and the frame sinks. At each beat
// (the program's keyboard test) it applies the keys scripted for that test, shows the screen,
// hands the frame to every sink, sleeps to the frame's time, and takes in the keys that came.
// It also holds the machine there, as a PC's Pause did, for a person studying the effect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "displays/display.h"
#include "frontend/pacer.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "sinks/frame_sink.h"

namespace qel {

class HostFrontend final : public Frontend {
 public:
  // The console is the display's own when it has one, else `mirror` (which may be null).
  HostFrontend(std::unique_ptr<Display> display, std::unique_ptr<Console> mirror, int fps);
  ~HostFrontend() override;
  HostFrontend(const HostFrontend&) = delete;
  HostFrontend& operator=(const HostFrontend&) = delete;

  void Script(const std::vector<ScriptedKey>& keys);
  // Sinks take each frame in the order added; the host keys go to every sink.
  void AddSink(std::unique_ptr<FrameSink> sink);
  // From here until Release, Ctrl-C from the terminal is a Ctrl-Break, taken in at the next
  // beat or console line end (so it can end flat during its table pass).
  void CatchCtrlC();
  // The speed keys change the pace even when this frontend does not pace (the page's display
  // paces itself, and is told the speed).
  void SpeedWithoutPace() { speedable_ = true; }
  // Gives the display back, then finishes every sink, each line they have for standard error
  // printed; the first sink's failure then throws Halt.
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
  void Act(Machine& machine, HostAction action);
  void StopCatchingCtrlC();
  void Hold(Machine& machine);
  bool ScriptResumes(uint32_t test) const;
  void SetSpeed(int speed);

  std::unique_ptr<Display> display_;
  std::unique_ptr<Console> mirror_;
  Console* console_;
  Pacer pacer_;
  std::vector<ScriptedKey> script_;
  std::vector<std::unique_ptr<FrameSink>> sinks_;
  bool catching_ = false;
  bool released_ = false;
  bool speedable_ = false;
  bool holdNext_ = false;  // hold at the end of this beat (Pause, pause@N) or the next (a step)
  StudyState study_;
  uint32_t steps_ = 0;      // steps typed while held and not yet gone
  uint32_t resumedAt_ = 0;  // the test a scripted resume last ended a hold at
};

// Runs a program's main sequence on `machine` reporting to `frontend`, and ends it the way it
// asked to end: a Ctrl-Break still recorded acts at exit, then the display is given back
// and the sinks finished (a sink's failure counts when the program itself ended well).
// Returns how it ended (code 0 for a normal end).
Halt RunOn(Machine& machine, HostFrontend& frontend, ProgramMain main);

}  // namespace qel
