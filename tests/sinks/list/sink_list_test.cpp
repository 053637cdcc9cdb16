// The sinks' list: each sink a run asks for, in the list's order, its output checked before
// any is made, a refusal named in the settings' words.
#include "sinks/list/sink_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/support.h"

namespace qel::test {
namespace {

TEST(SinkList, TheSinksARunAsksFor) {
  TempDir dir;
  const struct {
    bool capture, record, watched, save;
    size_t sinks;
  } cases[] = {
      {false, false, false, false, 0},
      {true, true, false, false, 2},
      // Screenshots and the last seconds kept wherever someone watches.
      {false, false, true, false, 2},
      {true, true, true, false, 4},
      // Where nobody watches, the last seconds are kept for a save scripted.
      {false, false, false, true, 1},
  };
  for (const auto& c : cases) {
    Settings s;
    if (c.capture) s.capture = dir / "cap";
    if (c.record) s.record = dir / "clip.gif";
    if (c.save) s.keys = {{ScriptedKey::Kind::kSave, 100}};
    s.shots = dir / "shots";
    EXPECT_EQ(MakeSinks({s, "flat", c.watched}).size(), c.sinks)
        << c.capture << c.record << c.watched << c.save;
  }
}

TEST(SinkList, AnOutputThatCannotBeWrittenIsRefusedByItsSetting) {
  TempDir dir;
  std::ofstream(dir / "file") << "in the capture folder's place";
  Settings s;
  s.capture = dir / "file";
  s.record = dir / "clip.gif";
  for (const auto& [audience, named] :
       {std::pair{Audience::kEnvironment, "QEL_CAPTURE: "}, {Audience::kCommand, "--capture: "}}) {
    s.audience = audience;
    try {
      MakeSinks({s, "flat", false});
      ADD_FAILURE() << "made";
    } catch (const SettingError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(named)) << e.what();
    }
  }
  EXPECT_FALSE(std::ifstream(dir / "clip.gif").good()) << "no recording was begun";
}

}  // namespace
}  // namespace qel::test
