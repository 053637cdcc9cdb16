// The frontend: the one object between the machine and this computer. It owns the display,
// the console, the pace, the scripted keys, the Ctrl-C flag and the frame sinks. At each beat
// (the program's keyboard test) it applies the keys scripted for that test, shows the screen,
// hands the frame to every sink, sleeps to the frame's time, and takes in the keys that came.
// It also holds the machine there, as a PC's Pause did, for a person studying the effect.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "displays/display.h"
#include "frontend/pacer.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "sinks/frame_sink.h"

namespace qel {

// A run sent back to an earlier keyboard test (a step back while held): thrown out of the
// program's main sequence by the frontend, so that RunOn runs the program again from its start
// on a fresh machine, unseen, to that test (SeekTo) and holds there.
struct Rewind {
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
  // Sinks take each frame in the order added; the host keys go to every sink.
  void AddSink(std::unique_ptr<FrameSink> sink);
  // From here until Release, Ctrl-C from the terminal is a Ctrl-Break, taken in at the next
  // beat or console line end (so it can end flat during its table pass).
  void CatchCtrlC();
  // The speed keys change the pace even when this frontend does not pace (the page's display
  // paces itself, and is told the speed).
  void SpeedWithoutPace() { speedable_ = true; }
  // The link to this run, for the key that copies it: `link(heldAt)`, heldAt the keyboard test
  // a held run stands at.
  using RunLink = std::function<std::string(std::optional<uint32_t> heldAt)>;
  void SetLink(RunLink link) { link_ = std::move(link); }
  // From the next keyboard test on, the run goes unseen to keyboard test `test`: unpaced,
  // nothing shown, told the console or handed to a sink; only the scripted keys act (a pause
  // or resume on the way aside), and now and then Ctrl-C or a window closed ends it. From
  // `test` on it is shown as usual. A run is fixed by its seed and keys, so this is how a run
  // seeks: run again from its start.
  void SeekTo(uint32_t test) { seekTo_ = test; }
  // The test a seek was going to and never reached (the program ended first), or 0.
  uint32_t Unreached() const { return seekTo_; }
  // Whether a step back can run the program again (RunOn was given a way to start afresh).
  void CanRewind(bool can) { rewindable_ = can; }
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
  bool Seeking(const Machine& machine) const { return machine.keyboardTests < seekTo_; }
  bool ApplyScript(Machine& machine);
  void Pass(Machine& machine);
  void LookWhileSeeking(Machine& machine);
  void Arrive(Machine& machine);
  void TellRecording();
  void TakeCtrlC(Machine& machine);
  void TakeRequests(Machine& machine);
  void Act(Machine& machine, HostAction action);
  void CopyLink(const Machine& machine);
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
  RunLink link_;
  std::vector<std::string> copied_;  // the links copied, said again once the display is given back
  uint32_t steps_ = 0;               // steps typed while held and not yet gone
  uint32_t resumedAt_ = 0;           // the test a scripted resume last ended a hold at
  uint32_t seekTo_ = 0;              // the test a seek goes to unseen, or 0
  bool holdAtSeek_ = false;          // held where the seek arrives (a step back)
  bool rewindable_ = false;
  uint8_t shownMode_ = kTextMode;  // the mode the display was last told of
  uint32_t sunk_ = 0;  // the furthest test handed to the sinks: each frame reaches them once
  std::optional<int> recording_;  // the seconds recorded, as the display was last told
  std::chrono::steady_clock::time_point nextLook_{};  // for input while seeking
};

// Runs a program's main sequence on `machine` reporting to `frontend`, and ends it the way it
// asked to end: a Ctrl-Break still recorded acts at exit, then the display is given back
// and the sinks finished (a sink's failure counts when the program itself ended well).
// With `again`, which makes a fresh machine as the first was made (the same seed and heap), a
// step back runs the program again on it from its start. Returns how it ended (code 0 for a
// normal end); the machine it ended on is TheMachine().
Halt RunOn(Machine& machine, HostFrontend& frontend, ProgramMain main,
           const std::function<Machine&()>& again = {});

}  // namespace qel
