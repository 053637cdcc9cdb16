#include "common/credits.h"

#include <string_view>

#include "common/platform.h"

namespace qel {

void ShowCredits() {
  // Each line is followed by its line end, where a Ctrl-Break recorded during the run acts.
  constexpr std::string_view kLines[] = {
      " -= coded by M0RiLX.J4X.vukl =- ",
      "",
      " greetinx kicking out to : ",
      " all membaz of J4X ",
      " all membaz of vukl ",
      " all Points of 2:2480/3110 ",
      " all Points of 2:2410/5054 ",
  };
  for (std::string_view line : kLines) {
    Write(line);
    WriteLn();
  }
}

}  // namespace qel
