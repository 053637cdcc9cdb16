// The frame sinks a run can have, one row each: the row names the sink, checks what it will
// write before anything runs, says when the run has it, and makes it. The frontend hands every
// frame to each in the list's order. A new sink is its own folder and one row here.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "sinks/frame_sink.h"

namespace qel {

// What a sink is made for: the settings, the program, and whether someone watches the display.
struct SinkContext {
  const Settings& settings;
  std::string_view program;
  bool watched;
};

struct SinkRow {
  std::string_view name;
  // Refuses an output that cannot be written, before anything runs (SettingError); or null.
  void (*check)(const Settings& s);
  bool (*applies)(const SinkContext& c);
  // Throws SettingError when the sink cannot start (a recording's format needs ffmpeg).
  std::unique_ptr<FrameSink> (*make)(const SinkContext& c);
};

std::span<const SinkRow> SinkList();

// Every row's check, then each sink the run has, in the list's order; throws SettingError.
std::vector<std::unique_ptr<FrameSink>> MakeSinks(const SinkContext& c);

// A recording's time is the machine's: one keyboard test a frame at the settings' pace, or at
// the VGA's 70 when unpaced, so a headless recording plays at the speed the window shows.
int RecordingFps(const Settings& s);

}  // namespace qel
