#include "start/run.h"

#include <cstdio>
#include <string>

#include "settings/effects.h"
#include "settings/exit_codes.h"

namespace qel {

Machine& StartMachine(const Settings& s) {
  Machine& m = ResetMachine();
  m.seed = s.seed;
  m.heapLimit = s.heap;
  return m;
}

Halt RunToEnd(Machine& machine, HostFrontend& frontend, ProgramMain main, const Settings& s,
              std::string_view program) {
  Halt end = RunOn(machine, frontend, main);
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
