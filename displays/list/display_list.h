// The displays a native run can have, one row each, as a media player lists its video outputs:
// the row names the display (by the host that the host setting chooses), says whether it is
// tried in turn when no host is named and whether someone watches it, and makes it. A new
// display is its own folder and one row here.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "displays/display.h"
#include "settings/settings.h"

namespace qel {

struct DisplayRow {
  HostKind kind;
  // Tried in the list's order, when no host is named, until one can start here.
  bool tried;
  // Someone watches: the run is paced at 70 by default, the console mirrored on the terminal,
  // F12 and Shift+F12 save what it shows, and Ctrl-C is a Ctrl-Break. Not so headless.
  bool watched;
  // Throws HostUnavailable, saying why, when it cannot start here.
  std::unique_ptr<Display> (*make)(const Settings& s, std::string_view program);
};

std::span<const DisplayRow> DisplayList();

// Whether someone watches the display the settings choose: the named host's, or, with none
// named, those tried in turn.
bool Watched(const Settings& s);

// The display the settings choose: the named host's, or the first tried that can start here.
// Throws HostUnavailable saying why none could, in the words of the settings' audience.
std::unique_ptr<Display> MakeDisplay(const Settings& s, std::string_view program);

}  // namespace qel
