// A run's start and end, the same natively and on the page: the machine made fresh with the
// settings' seed and heap, the program run on its frontend, and the end told (the error
// stop's line on standard output, the detail on standard error), in the words of whoever
// gave the settings.
#pragma once

#include <string_view>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace qel {

// The one machine, fresh, with the settings' seed (else one from the time of day) and heap.
Machine& StartMachine(const Settings& s);

// Runs the program `program`'s `main` on the machine and the frontend to its end, and says
// what a stop for want of memory came from, or that a seek never came to its test. A step back
// runs the program again on a fresh machine (StartMachine), which TheMachine() is afterwards.
Halt RunToEnd(Machine& machine, HostFrontend& frontend, ProgramMain main, const Settings& s,
              std::string_view program);

// A run refused before it starts: the refusal, named for `audience`, and exit code 64.
Halt Refused(const SettingError& e, Audience audience);

// The error stop's line on standard output, then the detail on standard error.
void TellEnd(const Halt& end);

}  // namespace qel
