// Which image protocol a terminal shows, asked of the terminal itself: kitty's graphics
// query and then the primary device attributes, which every terminal answers, so that the
// second answer ends the wait for the first. A terminal that answers neither (a pipe, a
// multiplexer that keeps the query to itself) gets half blocks after a short wait.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace qel {

// The bytes that ask; `kitty` false leaves kitty's query out (the Linux console would show
// it).
std::string ImageQuery(bool kitty);

// What the answers in `input` say: kKitty, kSixel or kCells once the device attributes are
// in, kAuto while they are not.
// `rest` gets the input without the answers: the keys typed meanwhile.
TerminalImage ImageOfAnswers(std::string_view input, std::string& rest);

// Writes the query to `outFd` and reads the answers from `inFd` (a terminal in raw mode)
// for at most `wait`. Bytes typed meanwhile go to `typed`.
TerminalImage AskTerminal(int inFd, int outFd, bool kitty, std::chrono::milliseconds wait,
                          std::string& typed);

}  // namespace qel
