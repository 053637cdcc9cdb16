#include "settings/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace qel::test {
namespace {

Settings Read(const std::map<std::string, std::string>& vars) {
  return ReadSettings([&](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(Settings, DefaultsWhenUnset) {
  Settings s = Read({});
  EXPECT_EQ(s.host, HostKind::kAuto);
  EXPECT_FALSE(s.fps);
  EXPECT_FALSE(s.seed);
  EXPECT_FALSE(s.heap);
  EXPECT_TRUE(s.keys.empty());
}

TEST(Settings, WellFormedValues) {
  Settings s = Read({{"QEL_HOST", "headless"},
                     {"QEL_FPS", "0"},
                     {"QEL_SEED", "42"},
                     {"QEL_KEYS", "esc@1,key@20,break@3"},
                     {"QEL_HEAP", "226997"},
                     {"QEL_CAPTURE", "/tmp/x"},
                     {"QEL_TEXT", "t.txt"}});
  EXPECT_EQ(s.host, HostKind::kHeadless);
  EXPECT_EQ(s.fps, 0);
  EXPECT_EQ(s.seed, 42U);
  EXPECT_EQ(s.heap, 226997U);
  ASSERT_EQ(s.keys.size(), 3U);
  EXPECT_EQ(s.keys[0].kind, ScriptedKey::Kind::kEsc);
  EXPECT_EQ(s.keys[1].kind, ScriptedKey::Kind::kKey);
  EXPECT_EQ(s.keys[1].test, 20U);
  EXPECT_EQ(s.keys[2].kind, ScriptedKey::Kind::kBreak);
}

TEST(Settings, NumbersAtTheirBoundsAndOnePast) {
  // The number each variable gives, or none for a number past the range.
  const struct {
    const char* name;
    const char* value;
    std::optional<uint64_t> read;
  } cases[] = {{"QEL_FPS", "0", 0},       {"QEL_FPS", "1000", 1000},
               {"QEL_FPS", "-1", {}},     {"QEL_FPS", "1001", {}},
               {"QEL_SEED", "0", 0},      {"QEL_SEED", "18446744073709551615", UINT64_MAX},
               {"QEL_SEED", "-1", {}},    {"QEL_SEED", "18446744073709551616", {}},
               {"QEL_HEAP", "0", 0},      {"QEL_HEAP", "4294967295", UINT32_MAX},
               {"QEL_HEAP", "-1", {}},    {"QEL_HEAP", "4294967296", {}},
               {"QEL_KEYS", "esc@1", 1},  {"QEL_KEYS", "esc@4294967295", UINT32_MAX},
               {"QEL_KEYS", "esc@0", {}}, {"QEL_KEYS", "esc@4294967296", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    if (!c.read) {
      EXPECT_THROW(Read({{c.name, c.value}}), SettingError);
      continue;
    }
    const Settings s = Read({{c.name, c.value}});
    const std::string name = c.name;
    std::optional<uint64_t> read;
    if (name == "QEL_FPS" && s.fps) read = static_cast<uint64_t>(*s.fps);
    if (name == "QEL_SEED") read = s.seed;
    if (name == "QEL_HEAP") read = s.heap;
    if (name == "QEL_KEYS" && s.keys.size() == 1) read = s.keys[0].test;
    EXPECT_EQ(read, c.read);
  }
}

TEST(Settings, LengthSizeAndQuality) {
  // QEL_LENGTH in keyboard tests, or seconds at QEL_FPS (70 when unpaced or unset).
  const struct {
    std::map<std::string, std::string> vars;
    std::optional<uint32_t> length;
  } lengths[] = {
      {{{"QEL_LENGTH", "700"}}, 700},
      {{{"QEL_LENGTH", "2s"}}, 140},
      {{{"QEL_LENGTH", "2s"}, {"QEL_FPS", "0"}}, 140},
      {{{"QEL_LENGTH", "2.5s"}, {"QEL_FPS", "35"}}, 88},  // 87.5, rounded
      {{{"QEL_LENGTH", "0.01s"}}, 1},
      {{{"QEL_LENGTH", "0"}}, {}},
      {{{"QEL_LENGTH", "0s"}}, {}},
      {{{"QEL_LENGTH", "s"}}, {}},
      {{{"QEL_LENGTH", "2.s"}}, {}},
      {{{"QEL_LENGTH", "-1s"}}, {}},
      {{{"QEL_LENGTH", "1e3s"}}, {}},
      {{{"QEL_LENGTH", "2 s"}}, {}},
      {{{"QEL_LENGTH", "1000001s"}}, {}},
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.vars.at("QEL_LENGTH"));
    if (!c.length) {
      EXPECT_THROW(Read(c.vars), SettingError);
      continue;
    }
    EXPECT_EQ(Read(c.vars).length, c.length);
  }
  EXPECT_FALSE(Read({}).length);

  EXPECT_FALSE(Read({}).size) << "each format has its own default";
  EXPECT_EQ(Read({{"QEL_SIZE", "320x200"}}).size, kScreenSize);
  EXPECT_EQ(Read({{"QEL_SIZE", "4096x4096"}}).size, (FrameSize{4096, 4096}));
  for (const char* bad : {"319x200", "320x199", "640", "640x", "x480", "640X480", "4097x480", ""}) {
    EXPECT_THROW(Read({{"QEL_SIZE", bad}}), SettingError) << bad;
  }
  EXPECT_EQ(Read({}).quality, kDefaultQuality);
  EXPECT_EQ(Read({{"QEL_QUALITY", "100"}}).quality, 100);
  EXPECT_THROW(Read({{"QEL_QUALITY", "101"}}), SettingError);
}

TEST(Settings, AHeadlessRecordingOfAnEffectOnlyEscEndsMustEnd) {
  const struct {
    std::map<std::string, std::string> vars;
    const char* endedBy;
    bool refused;
  } cases[] = {
      {{{"QEL_HOST", "headless"}, {"QEL_RECORD", "x.gif"}}, "Esc", true},
      {{{"QEL_HOST", "headless"}, {"QEL_CAPTURE", "c"}}, "Esc", true},
      {{{"QEL_HOST", "headless"}, {"QEL_CAPTURE", "c"}, {"QEL_KEYS", "key@5,break@9"}},
       "Esc",
       true},
      {{{"QEL_HOST", "headless"}, {"QEL_CAPTURE", "c"}, {"QEL_KEYS", "esc@5"}}, "Esc", false},
      {{{"QEL_HOST", "headless"}, {"QEL_RECORD", "x.gif"}, {"QEL_LENGTH", "5"}}, "Esc", false},
      {{{"QEL_HOST", "headless"}, {"QEL_RECORD", "x.gif"}}, "any key", false},  // ends by itself
      {{{"QEL_HOST", "headless"}}, "Esc", false},  // nothing kept, so nothing grows
      {{{"QEL_HOST", "window"}, {"QEL_RECORD", "x.gif"}}, "Esc", false},
  };
  for (const auto& c : cases) {
    bool refused = false;
    try {
      CheckEnds(Read(c.vars), c.endedBy);
    } catch (const SettingError& e) {
      refused = true;
      EXPECT_EQ(e.setting()->id,
                c.vars.contains("QEL_RECORD") ? SettingId::kRecord : SettingId::kCapture);
    }
    EXPECT_EQ(refused, c.refused) << c.vars.size() << " settings, ended by " << c.endedBy;
  }
}

TEST(Settings, MalformedValuesNameTheVariable) {
  const std::pair<const char*, const char*> cases[] = {
      {"QEL_HOST", "sdl"},    {"QEL_FPS", "fast"}, {"QEL_FPS", "-1"},     {"QEL_FPS", "70 "},
      {"QEL_SEED", "0x10"},   {"QEL_KEYS", "esc"}, {"QEL_KEYS", "esc@0"}, {"QEL_KEYS", "tab@3"},
      {"QEL_KEYS", "esc@1,"}, {"QEL_HEAP", "64k"}, {"QEL_HEAP", ""},      {"QEL_CAPTURE", ""},
      {"QEL_TEXT", ""},       {"QEL_KEYS", ""}};
  for (auto [name, value] : cases) {
    try {
      Read({{name, value}});
      ADD_FAILURE() << name << "=" << value << " accepted";
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0U) << e.what();
    }
  }
}

// pause@N holds at test N and resume@N resumes there; a headless run, where nothing can press
// a key, must be resumed by its script, at the very test it holds.
TEST(Settings, PauseAndResume) {
  const Settings s = Read({{"QEL_KEYS", "pause@30,resume@30,pause@40"}});
  ASSERT_EQ(s.keys.size(), 3U);
  EXPECT_EQ(s.keys[0].kind, ScriptedKey::Kind::kPause);
  EXPECT_EQ(s.keys[1].kind, ScriptedKey::Kind::kResume);
  EXPECT_EQ(s.keys[2].test, 40U);
  EXPECT_NO_THROW(Read({{"QEL_HOST", "headless"}, {"QEL_KEYS", "pause@30,key@31,resume@30"}}));
  for (const char* keys : {"pause@30", "pause@30,resume@31", "resume@30,pause@31"}) {
    SCOPED_TRACE(keys);
    try {
      Read({{"QEL_HOST", "headless"}, {"QEL_KEYS", keys}});
      ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
      EXPECT_NE(std::string(e.what()).find("would hold a headless run for ever"), std::string::npos)
          << e.what();
    }
  }
}

// save@N saves the last seconds up to N; with none kept it would save nothing unseen, so it is
// refused, in each audience's words.
TEST(Settings, SaveNeedsSecondsKept) {
  const Settings s = Read({{"QEL_HOST", "headless"}, {"QEL_KEYS", "save@700,esc@701"}});
  ASSERT_EQ(s.keys.size(), 2U);
  EXPECT_EQ(s.keys[0].kind, ScriptedKey::Kind::kSave);
  EXPECT_EQ(s.keys[0].test, 700U);
  EXPECT_EQ(Read({{"QEL_LAST", "0"}, {"QEL_KEYS", "esc@5"}}).lastSeconds, 0);
  try {
    Read({{"QEL_LAST", "0"}, {"QEL_KEYS", "esc@5,save@4"}});
    ADD_FAILURE() << "accepted";
  } catch (const SettingError& e) {
    EXPECT_EQ(e.Message(Audience::kEnvironment),
              "QEL_LAST: 0 keeps nothing for QEL_KEYS=save@4 to save; keep 1 to 60 seconds");
    EXPECT_EQ(e.Message(Audience::kCommand),
              "--last: 0 keeps nothing for --keys save@4 to save; keep 1 to 60 seconds");
  }
}

// A recording started by a key is made as the key format says, else as the recording is.
TEST(Settings, KeyFormat) {
  const struct {
    const char* keyFormat;
    const char* record;
    RecordFormat format;
  } cases[] = {
      {nullptr, nullptr, RecordFormat::kGif},   {nullptr, "clip.mkv", RecordFormat::kMkv},
      {"png", nullptr, RecordFormat::kPng},     {"webp", "clip.mkv", RecordFormat::kWebp},
      {"gif", "clip.webp", RecordFormat::kGif}, {"mp4", nullptr, RecordFormat::kMp4},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.keyFormat != nullptr) vars["QEL_KEY_FORMAT"] = c.keyFormat;
    if (c.record != nullptr) vars["QEL_RECORD"] = c.record;
    EXPECT_EQ(KeyFormat(Read(vars)), c.format)
        << (c.keyFormat ? c.keyFormat : "-") << " " << (c.record ? c.record : "-");
  }
  EXPECT_THROW(Read({{"QEL_KEY_FORMAT", "avi"}}), SettingError);
}

// The page's address, to which a link adds its parameters.
TEST(Settings, PageAddress) {
  EXPECT_EQ(Read({}).page, kDefaultPage);
  for (const char* page :
       {"https://example.org/qel/", "http://127.0.0.1:9000", "http://h/x.html"}) {
    EXPECT_EQ(Read({{"QEL_PAGE", page}}).page, page);
  }
  for (const char* page :
       {"", "example.org", "ftp://h/", "http://", "http:///x", "http://h/?effect=flat",
        "http://h/#x", "http://h/a b", "http://h/\x1b"}) {
    EXPECT_THROW(Read({{"QEL_PAGE", page}}), SettingError) << page;
  }
}

// Where a run is shown from and held at: within the run, the hold no earlier than the start,
// and a headless hold resumed by the script, as pause@N is.
TEST(Settings, FromAtAndTo) {
  using Vars = std::map<std::string, std::string>;
  const struct {
    Vars vars;
    std::optional<uint32_t> from, at, length;
    const char* refused;  // what the refusal says, or nullptr
  } cases[] = {
      {{{"QEL_FROM", "300"}, {"QEL_LENGTH", "700"}}, 300, {}, 700, nullptr},
      {{{"QEL_AT", "5000"}}, {}, 5000, {}, nullptr},
      {{{"QEL_FROM", "300"}, {"QEL_AT", "300"}}, 300, 300, {}, nullptr},
      {{{"QEL_FROM", "700"}, {"QEL_LENGTH", "700"}}, 700, {}, 700, nullptr},
      {{{"QEL_FROM", "701"}, {"QEL_LENGTH", "700"}},
       {},
       {},
       {},
       "no later than the run's end at 700"},
      {{{"QEL_AT", "701"}, {"QEL_LENGTH", "700"}},
       {},
       {},
       {},
       "no later than the run's end at 700"},
      {{{"QEL_FROM", "300"}, {"QEL_AT", "299"}}, {}, {}, {}, "from QEL_FROM (300) on"},
      {{{"QEL_AT", "0"}}, {}, {}, {}, "a keyboard test from 1"},
      {{{"QEL_FROM", "ten"}}, {}, {}, {}, "a keyboard test from 1"},
      {{{"QEL_HOST", "headless"}, {"QEL_AT", "5"}}, {}, {}, {}, "add resume@5 to QEL_KEYS"},
      {{{"QEL_HOST", "headless"}, {"QEL_AT", "5"}, {"QEL_KEYS", "resume@5"}}, {}, 5, {}, nullptr},
  };
  for (const auto& c : cases) {
    std::string given;
    for (const auto& [k, v] : c.vars) given += k + "=" + v + " ";
    SCOPED_TRACE(given);
    if (c.refused != nullptr) {
      try {
        Read(c.vars);
        ADD_FAILURE() << "accepted";
      } catch (const SettingError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
      }
      continue;
    }
    const Settings s = Read(c.vars);
    EXPECT_EQ(s.from, c.from);
    EXPECT_EQ(s.at, c.at);
    EXPECT_EQ(s.length, c.length);
  }
  // --to is one more name of the length, in test numbers only.
  const Settings to =
      ReadSettingsFrom([](const SettingRow& row) -> std::optional<std::string_view> {
        if (row.id == SettingId::kTo) return "700";
        return std::nullopt;
      });
  EXPECT_EQ(to.length, 700U);
  EXPECT_EQ(Row(SettingId::kTo).variable, Row(SettingId::kLength).variable);
}

TEST(Settings, FullscreenAndTheHandedWindow) {
  EXPECT_FALSE(Read({}).fullscreen);
  EXPECT_TRUE(Read({{"QEL_FULLSCREEN", "on"}}).fullscreen);
  EXPECT_TRUE(Read({{"QEL_FULLSCREEN", "1"}}).fullscreen);
  EXPECT_FALSE(Read({{"QEL_FULLSCREEN", "0"}}).fullscreen);
  EXPECT_THROW(Read({{"QEL_FULLSCREEN", "yes"}}), SettingError);
  EXPECT_EQ(Read({{"QEL_WINDOW", "7"}}).windowState, 7);
  for (const char* fd : {"0", "2", "-1", "x", "1048576"}) {
    EXPECT_THROW(Read({{"QEL_WINDOW", fd}}), SettingError) << fd;
  }
  EXPECT_TRUE(Row(SettingId::kFullscreen).flag);
  EXPECT_TRUE(Row(SettingId::kWindowState).option.empty()) << "qel's own, set for the effects";
}

// A message is one plain line however hostile the value: control bytes escaped, a long value
// cut short.
TEST(Settings, MessagesQuoteValuesShortAndPlain) {
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {{"fast", "'fast'"},
               {"70\n\x1b[2J", "'70\\x0a\\x1b[2J'"},
               {"it's", "'it\\'s'"},
               {std::string(120000, 'k'), "'" + std::string(60, 'k') + "'... (120000 characters)"}};
  for (const auto& c : cases) {
    try {
      Read({{"QEL_FPS", c.value}});
      ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.substr(message.find(", got ") + 6), c.shown);
      EXPECT_EQ(message.find_first_of("\n\x1b"), std::string::npos) << message;
    }
  }
}

// Text from outside as a terminal is shown it: every control shown, not acted on, in ASCII,
// in a terminal of an 8-bit character set and in UTF-8; every other character as it is.
TEST(Printable, ShowsEveryControlAndKeepsEveryCharacter) {
  const struct {
    const char* why;
    std::string text, shown;
  } cases[] = {
      {"a title set and a bell", "x\x1b]2;owned\x07.gif", "x\\x1b]2;owned\\x07.gif"},
      {"a line split, a return, DEL", "a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
      {"CSI as UTF-8's U+009B",
       "x\xc2\x9b"
       "2Jy",
       "x\\xc2\\x9b2Jy"},
      {"CSI as a byte of its own",
       "x\x9b"
       "2J",
       "x\\x9b2J"},
      {"UTF-8 stays: \u00e9, \u00b7, \u20ac, an emoji", "\u00e9\u00b7\u20ac\U0001F600",
       "\u00e9\u00b7\u20ac\U0001F600"},
      {"U+00A0 stays (its second byte is no control)", "\u00a0", "\u00a0"},
      {"Latin-1's own bytes above the controls stay", "caf\xe9!", "caf\xe9!"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.why;
  EXPECT_EQ(Printable("it's \\", "\\'"), "it\\'s \\\\") << "the bytes asked for, escaped too";
}

TEST(Settings, RecordingAndScreenshotFolders) {
  EXPECT_TRUE(Read({}).record.empty());
  EXPECT_TRUE(Read({}).shots.empty());
  for (const char* file : {"a.gif", "dir/b.mp4", "C.MKV", "clip.Gif"}) {
    EXPECT_EQ(Read({{"QEL_RECORD", file}}).record, file);
  }
  EXPECT_EQ(Read({{"QEL_SHOTS", "/tmp/shots"}}).shots, "/tmp/shots");
  const std::pair<const char*, const char*> malformed[] = {
      {"QEL_RECORD", ""},       {"QEL_RECORD", "a.avi"},     {"QEL_RECORD", "gif"},
      {"QEL_RECORD", "a.gif/"}, {"QEL_RECORD", "a.gif.txt"}, {"QEL_SHOTS", ""}};
  for (auto [name, value] : malformed) {
    try {
      Read({{name, value}});
      ADD_FAILURE() << name << "=" << value << " accepted";
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0U) << e.what();
    }
  }
}

TEST(Settings, TerminalImage) {
  EXPECT_EQ(Read({}).terminalImage, TerminalImage::kAuto);
  const std::pair<const char*, TerminalImage> kinds[] = {{"auto", TerminalImage::kAuto},
                                                         {"kitty", TerminalImage::kKitty},
                                                         {"sixel", TerminalImage::kSixel},
                                                         {"iterm", TerminalImage::kIterm},
                                                         {"cells", TerminalImage::kCells}};
  for (auto [value, kind] : kinds) {
    EXPECT_EQ(Read({{"QEL_TERMINAL_IMAGE", value}}).terminalImage, kind) << value;
  }
  for (const char* value : {"", "Kitty", "png", "kitty,sixel"}) {
    try {
      Read({{"QEL_TERMINAL_IMAGE", value}});
      ADD_FAILURE() << "'" << value << "' accepted";
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("QEL_TERMINAL_IMAGE: expected kitty, sixel", 0), 0U)
          << e.what();
    }
  }
}

// Every path that scales the screen shows, at each target pixel, the source pixel under its
// centre: the pictures, the recordings, the window and sixel all take NearestSource.
TEST(Scaling, EachPixelShowsTheSourcePixelUnderItsCentre) {
  const struct {
    int target, source;
    std::vector<int> first;  // the source pixels the first target pixels show
    const char* why;
  } cases[] = {
      {480,
       200,
       {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4},
       "rows 2, 3, 2, 3 tall; by the top-left corner 3, 2, 3, 2 (0, 0, 0, 1, 1, ...)"},
      {640, 320, {0, 0, 1, 1, 2, 2}, "twice as wide: both rules agree"},
      {1000, 320, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}, "3 wide, now and then 4"},
      {240, 200, {0, 1, 2, 2, 3, 4, 5, 6, 7, 7}, "the 4:3 preview: one row in five twice, from 2"},
      {200, 320, {0, 2, 4, 5, 7}, "shrunk: the pixel under the centre, not the first one"},
      {320, 320, {0, 1, 2, 3}, "the exact pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (size_t t = 0; t < c.first.size(); ++t) {
      EXPECT_EQ(NearestSource(static_cast<int>(t), c.target, c.source), c.first[t]) << t;
    }
    // And every other, against a walk over the source pixels; the last shows the last.
    const std::vector<int> under = PixelsUnderCentres(c.target, c.source);
    for (int t = 0; t < c.target; ++t) ASSERT_EQ(NearestSource(t, c.target, c.source), under[t]);
    EXPECT_EQ(NearestSource(c.target - 1, c.target, c.source), c.source - 1);
  }
}

// The table holds a row for every setting the code names, and what the front ends build from
// it is whole: each option and parameter once, a value name and a meaning for the help, and
// something to say of a refused value.
TEST(SettingTable, EveryRowIsWhole) {
  std::set<std::string_view> options, parameters;
  for (int id = 0; id <= static_cast<int>(SettingId::kAudience); ++id) {
    EXPECT_EQ(Row(static_cast<SettingId>(id)).id, static_cast<SettingId>(id))
        << "no row for " << id;
  }
  for (const SettingRow& row : SettingTable()) {
    SCOPED_TRACE(row.variable);
    EXPECT_TRUE(row.variable.starts_with("QEL_"));
    EXPECT_TRUE(row.option.empty() || options.insert(row.option).second) << row.option;
    EXPECT_TRUE(row.parameter.empty() || parameters.insert(row.parameter).second);
    // A flag (a value qel's option does not take) is one of its choices.
    EXPECT_TRUE(!row.value.empty() || !row.choices.empty());
    EXPECT_FALSE(row.meaning.empty());
    EXPECT_FALSE(Accepts(row).empty());
  }
}

// A refusal names its setting as each front end knows it, and says the rest in its words.
TEST(SettingError, NamedInEachAudiencesWords) {
  try {
    Read({{"QEL_FPS", "fast"}});
    ADD_FAILURE() << "accepted";
  } catch (const SettingError& e) {
    const std::string why = "expected frames per second from 0 (unpaced) to 1000, got 'fast'";
    EXPECT_EQ(std::string(e.what()), "QEL_FPS: " + why);
    EXPECT_EQ(e.Message(Audience::kEnvironment), "QEL_FPS: " + why);
    EXPECT_EQ(e.Message(Audience::kCommand), "--fps: " + why);
    EXPECT_EQ(e.Message(Audience::kPage), "fps: " + why);
  }
  // Given as --seconds, the value is read as typed and the refusal is the option's.
  try {
    ReadSettingsFrom([](const SettingRow& row) -> std::optional<std::string_view> {
      if (row.id == SettingId::kLengthInSeconds) return "0";
      return std::nullopt;
    });
    ADD_FAILURE() << "accepted";
  } catch (const SettingError& e) {
    EXPECT_EQ(e.Message(Audience::kCommand),
              "--seconds: expected seconds of machine time from 0.01 to 1000000, as 10 or 2.5, "
              "got '0'");
    EXPECT_EQ(e.setting()->variable, "QEL_LENGTH");
  }
  // A message that names other settings names them in its audience's words too.
  try {
    CheckEnds(Read({{"QEL_HOST", "headless"}, {"QEL_RECORD", "x.gif"}}), "Esc");
    ADD_FAILURE() << "accepted";
  } catch (const SettingError& e) {
    const std::string never = "a headless run of an effect that only Esc ends would never end; ";
    EXPECT_EQ(e.Message(Audience::kEnvironment),
              "QEL_RECORD: " + never +
                  "give it a length with QEL_LENGTH (qel run --seconds S or --frames N) or "
                  "QEL_KEYS=esc@N");
    EXPECT_EQ(
        e.Message(Audience::kCommand),
        "--record: " + never + "give it a length with --seconds S or --frames N, or --keys esc@N");
  }
}

// Two rows give QEL_LENGTH: --seconds adds its s, and the first row given counts.
TEST(Settings, TheRowsOfOneVariable) {
  auto read = [](std::optional<std::string_view> frames, std::optional<std::string_view> seconds) {
    return ReadSettingsFrom([&](const SettingRow& row) -> std::optional<std::string_view> {
      if (row.id == SettingId::kLength) return frames;
      if (row.id == SettingId::kLengthInSeconds) return seconds;
      return std::nullopt;
    });
  };
  EXPECT_EQ(read(std::nullopt, "2.5").length, 175U);
  EXPECT_EQ(read("100", std::nullopt).length, 100U);
  EXPECT_EQ(read("100", "2.5").length, 100U) << "the first given";
  EXPECT_EQ(Read({{"QEL_LENGTH", "2.5s"}}).length, 175U);
}

// qel has the programs it starts speak in its options; anything else is the environment's.
TEST(Settings, WhomTheMessagesSpeakTo) {
  auto in = [](const std::map<std::string, std::string>& vars) {
    return AudienceIn([&](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    });
  };
  EXPECT_EQ(in({}), Audience::kEnvironment);
  EXPECT_EQ(in({{"QEL_NAMES", "options"}}), Audience::kCommand);
  EXPECT_EQ(in({{"QEL_NAMES", "variables"}}), Audience::kEnvironment);
  EXPECT_EQ(in({{"QEL_NAMES", "loud"}}), Audience::kEnvironment);
  EXPECT_THROW(Read({{"QEL_NAMES", "loud"}}), SettingError);
  const auto [variable, value] = AudienceEntry(Audience::kCommand);
  EXPECT_EQ(in({{variable, value}}), Audience::kCommand);
}

}  // namespace
}  // namespace qel::test
