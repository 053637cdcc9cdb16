// Which image protocol a terminal shows, asked of the terminal itself: kitty's graphics
// query and then the primary device attributes, which every terminal answers, so that the
// second answer ends the wait for the first. A terminal that answers neither (a pipe, a
// multiplexer that keeps the query to itself) gets half blocks after a short wait; an
// answer that has begun within it is waited for until it is whole, however it is split.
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
// in, kAuto while they are not; then `begun` says whether an answer has begun (kitty's, or
// the first bytes of either), so that the rest is still to come.
// `rest` gets the input without the answers: the keys typed meanwhile.
TerminalImage ImageOfAnswers(std::string_view input, std::string& rest, bool* begun = nullptr);

// The longest wait, from the question, for the rest of an answer begun within the wait: room
// for a terminal over a slow link or on a busy machine, paid only where an answer stalls.
inline constexpr std::chrono::milliseconds kAnswerLongest{3000};

// Writes the query to `outFd` and reads the answers from `inFd` (a terminal in raw mode)
// for `wait`, or up to kAnswerLongest once an answer has begun. Bytes typed meanwhile go to
// `typed`; `answered` says whether the terminal answered in time.
TerminalImage AskTerminal(int inFd, int outFd, bool kitty, std::chrono::milliseconds wait,
                          std::string& typed, bool* answered = nullptr);

}  // namespace qel
