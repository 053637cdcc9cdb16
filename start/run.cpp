#include "start/run.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "settings/effects.h"
#include "settings/exit_codes.h"

namespace qel {

Machine& StartMachine(const Settings& s) {
  Machine& m = ResetMachine();
  // A run without a seed takes the time of day's now, so that a link to the run can name it.
  m.seed = s.seed.value_or(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  m.heapLimit = s.heap;
  return m;
}

Halt RunToEnd(Machine& machine, HostFrontend& frontend, ProgramMain main, const Settings& s,
              std::string_view program) {
  // A step back runs the program again on a machine made as this one was.
  Halt end = RunOn(machine, frontend, main, [&s]() -> Machine& { return StartMachine(s); });
  if (const uint32_t unreached = frontend.Unreached(); unreached != 0 && end.detail.empty()) {
    const SettingId setting = s.at && !s.from ? SettingId::kAt : SettingId::kFrom;
    end.detail = "qel: " + std::string(NameOf(setting, s.audience)) + ": " + std::string(program) +
                 " ended at keyboard test " + std::to_string(TheMachine().keyboardTests) +
                 ", before " + std::to_string(unreached);
  }
  const Effect* effect = FindEffect(program);
  if (end.code == 203 && end.detail.empty() && s.heap && effect != nullptr) {
    end.detail = "qel: out of memory: " + std::string(NameOf(SettingId::kHeap, s.audience)) +
                 " is " + std::to_string(*s.heap) + " bytes, this program needs " +
                 std::to_string(effect->heapNeed);
  }
  return end;
}

Halt Refused(const SettingError& e, Audience audience) {
  return {kSettingErrorCode, {}, "qel: " + e.Message(audience)};
}

void TellEnd(const Halt& end) {
  if (!end.report.empty()) std::printf("%s\n", end.report.c_str());
  std::fflush(stdout);
  // Whatever a line names (a folder, a file) is shown, never acted on by the terminal.
  if (!end.detail.empty()) std::fprintf(stderr, "%s\n", PrintableLines(end.detail).c_str());
}

}  // namespace qel
