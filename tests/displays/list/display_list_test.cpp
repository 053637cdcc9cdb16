// The displays' list: a row for every host the host setting names, someone watching every
// display tried when none is named, and a run without a display told how to go on.
#include "displays/list/display_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qel {
namespace {

TEST(DisplayList, ARowForEveryHost) {
  for (const HostName& host : kHostNames) {
    int rows = 0;
    for (const DisplayRow& row : DisplayList()) rows += row.kind == host.kind;
    EXPECT_EQ(rows, 1) << host.name;
  }
  // With no host named, only a watched display is ever tried: the run is paced and has its
  // console and its screenshots as with the host named.
  EXPECT_TRUE(Watched(Settings{}));
  Settings headless;
  headless.host = HostKind::kHeadless;
  EXPECT_FALSE(Watched(headless));
  EXPECT_EQ(MakeDisplay(headless, "flat")->OwnConsole(), nullptr);
}

// No display server and no terminal: each tried display says why, then how to run without.
TEST(DisplayList, NoneCanStartSaysEachWhyInTheSettingsWords) {
  if (::isatty(STDIN_FILENO) != 0 || ::isatty(STDOUT_FILENO) != 0) {
    GTEST_SKIP() << "run on a terminal, which the terminal display would take";
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  Settings s;
  for (const auto& [audience, hint] :
       {std::pair{Audience::kEnvironment,
                  "(QEL_HOST=headless runs with no display at all; flat and zoom then run until "
                  "QEL_KEYS=esc@N ends them)"},
        {Audience::kCommand,
         "(--host headless runs with no display at all; flat and zoom then run until --seconds "
         "S, --frames N or --keys esc@N ends them)"}}) {
    s.audience = audience;
    try {
      MakeDisplay(s, "flat");
      ADD_FAILURE() << "a display started";
    } catch (const HostUnavailable& e) {
      const std::string why = e.what();
      EXPECT_TRUE(why.starts_with("no window can be opened")) << why;
      EXPECT_NE(why.find("; no terminal to draw in"), std::string::npos) << why;
      EXPECT_TRUE(why.ends_with(hint)) << why;
    }
  }
}

}  // namespace
}  // namespace qel
