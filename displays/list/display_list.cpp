/*
 * Turns the host setting into a display through one table, whose row order is also the order of
 * trying. A named host gets its own row's maker, and a failure there goes straight to the caller.
 * With none named, the rows marked as tried take turns, HostUnavailable moving on to the next.
 * When none starts, the gathered reasons are thrown with a hint built from the first unwatched
 * row.
 */
#include "displays/list/display_list.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>

#include "displays/headless/headless.h"
#include "displays/terminal/terminal.h"
#include "settings/layout.h"

namespace qel {
namespace {

// The window, from its module beside the program, loaded here only: a run that opens no
// window loads neither SDL nor the libraries it brings. The module is never unloaded.
std::unique_ptr<Display> LoadWindowDisplay(const Settings& s, std::string_view program) {
  const std::string path = ExecutableFolder() + "/" + kWindowModule;
  // RTLD_NOW resolves the module's functions here, so a missing one fails as HostUnavailable and
  // MakeDisplay can still go on to the terminal, instead of the run ending at a later call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    throw HostUnavailable(std::string("no window can be opened: ") + ::dlerror());
  }
  auto make = reinterpret_cast<WindowMaker>(::dlsym(module, kWindowMaker));
  if (make == nullptr) {
    throw HostUnavailable("no window can be opened: " + path + " has no " + kWindowMaker);
  }
  std::string why;
  Display* window = make(program.data(), program.size(), &s, &why);
  if (window == nullptr) throw HostUnavailable(why);
  // Deleting the window runs code from the module, so the handle must stay open as long as this
  // pointer lives.
  return std::unique_ptr<Display>(window);
}

std::unique_ptr<Display> Terminal(const Settings& s, std::string_view program) {
  return MakeTerminalDisplay(program, s.terminalImage);
}

std::unique_ptr<Display> Headless(const Settings& /*s*/, std::string_view /*program*/) {
  return MakeHeadlessDisplay();
}

constexpr DisplayRow kDisplays[] = {
    {HostKind::kWindow, true, true, LoadWindowDisplay},
    {HostKind::kTerminal, true, true, Terminal},
    {HostKind::kHeadless, false, false, Headless},
};

std::string_view HostNameOf(HostKind kind) {
  for (const HostName& h : kHostNames) {
    if (h.kind == kind) return h.name;
  }
  return "";
}

// What to say when no display could start: the host with none, and how its run then ends.
std::string Unwatched(Audience a) {
  std::string ends = Given(SettingId::kKeys, a, "esc@N");
  if (a != Audience::kEnvironment) {
    ends = Given(SettingId::kLengthInSeconds, a, "S") + ", " + Given(SettingId::kLength, a, "N") +
           " or " + ends;
  }
  for (const DisplayRow& row : kDisplays) {
    if (row.watched) continue;
    return " (" + Given(SettingId::kHost, a, HostNameOf(row.kind)) +
           " runs with no display at all; flat and zoom then run until " + ends + " ends them)";
  }
  return "";
}

}  // namespace

std::span<const DisplayRow> DisplayList() { return kDisplays; }

bool Watched(const Settings& s) {
  // Rows that do not apply pass: kHeadless gives false through its own row, while kAuto passes
  // over that row as not tried and gives true.
  return std::all_of(std::begin(kDisplays), std::end(kDisplays), [&](const DisplayRow& row) {
    return s.host == HostKind::kAuto ? !row.tried || row.watched
                                     : row.kind != s.host || row.watched;
  });
}

std::unique_ptr<Display> MakeDisplay(const Settings& s, std::string_view program) {
  std::string why;
  for (const DisplayRow& row : kDisplays) {
    if (row.kind == s.host) return row.make(s, program);
    if (s.host != HostKind::kAuto || !row.tried) continue;
    try {
      return row.make(s, program);
    } catch (const HostUnavailable& e) {
      // A window failing with "A" and then a terminal with "B" leave "A; B".
      why += (why.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  throw HostUnavailable(why + Unwatched(s.audience));
}

}  // namespace qel
