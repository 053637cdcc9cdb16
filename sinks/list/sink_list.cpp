/*
 * Decides which frame sinks a run gets and builds them from a table of function pointers.
 * MakeSinks passes the settings to the rows' checks, then asks each row whether it applies to the
 * context and has it make its sink if so. The rows' order is the order of the returned sinks. The
 * shots and last rows share one folder rule and one key format, and they take their frame rate
 * from RecordingFps, as record does.
 */
#include "sinks/list/sink_list.h"

#include <cstdlib>
#include <string>

#include "sinks/capture/capture.h"
#include "sinks/last/last.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "sinks/recording/recording.h"
#include "sinks/shots/shots.h"
#include "system/output_file.h"

namespace qel {
namespace {

std::string Named(SettingId id, const Settings& s) { return std::string(NameOf(id, s.audience)); }

void CheckCapture(const Settings& s) {
  if (!s.capture.empty()) CheckOutputFolder(Named(SettingId::kCapture, s), s.capture);
}
bool HasCapture(const SinkContext& c) { return !c.settings.capture.empty(); }
std::unique_ptr<FrameSink> MakeCapture(const SinkContext& c) {
  return MakeCaptureSink(c.settings.capture, c.settings.audience);
}

void CheckRecord(const Settings& s) {
  if (!s.record.empty()) CheckOutputFile(Named(SettingId::kRecord, s), s.record);
}
bool HasRecord(const SinkContext& c) { return !c.settings.record.empty(); }
std::unique_ptr<FrameSink> MakeRecord(const SinkContext& c) {
  const Settings& s = c.settings;
  try {
    return MakeRecordSink(
        std::make_unique<Recording>(s.record, s.recordFormat, RecordingFps(s), s.size, s.quality),
        s.audience);
  } catch (const RecordError& e) {
    // Ties the failure to the record setting, so a caller of MakeSinks sees the same error type as
    // from a failed check. Exceptions other than RecordError pass through unchanged.
    throw SettingError(SettingId::kRecord, "expected " + e.needs + "; " + e.what());
  }
}

// Runs even when nobody watches, since checks get no context: a bad folder is refused though no
// shots sink would be made. An empty setting skips it, so the default folder is not checked here.
void CheckShots(const Settings& s) {
  if (!s.shots.empty()) CheckOutputFolder(Named(SettingId::kShots, s), s.shots);
}
bool Watched(const SinkContext& c) { return c.watched; }
std::string ShotsFolder(const Settings& s) {
  return !s.shots.empty() ? s.shots : DefaultShotsFolder(std::getenv);
}
std::unique_ptr<FrameSink> MakeShots(const SinkContext& c) {
  const Settings& s = c.settings;
  return std::make_unique<Shots>(std::string(c.program), ShotsFolder(s), RecordingFps(s), s.size,
                                 s.audience, KeyFormat(s), s.quality);
}

// A format asked for by name that needs ffmpeg, where there is none: refused before the run
// rather than at the key.
void CheckKeyFormat(const Settings& s) {
  // The tests go from cheap to dear: PATH is searched only when a format was named and its row
  // needs ffmpeg.
  if (s.keyFormat.empty() || !FormatRow(KeyFormat(s)).ffmpeg || !FindProgram("ffmpeg").empty()) {
    return;
  }
  std::vector<std::string> own;
  for (const RecordFormatRow& row : kRecordFormats) {
    if (!row.ffmpeg) own.emplace_back(row.extension);
  }
  throw SettingError(SettingId::kKeyFormat,
                     "expected " + Listed(own, " or ") + ", since there is no ffmpeg on PATH " +
                         "(the Debian package ffmpeg) to make " + Quoted(s.keyFormat));
}
std::vector<uint32_t> ScriptedSaves(const Settings& s) {
  std::vector<uint32_t> saves;
  for (const ScriptedKey& key : s.keys) {
    if (key.kind == ScriptedKey::Kind::kSave) saves.push_back(key.test);
  }
  return saves;
}
// An unwatched run still gets this sink if its scripted keys hold at least one kSave.
bool HasLast(const SinkContext& c) { return c.watched || !ScriptedSaves(c.settings).empty(); }
std::unique_ptr<FrameSink> MakeLast(const SinkContext& c) {
  const Settings& s = c.settings;
  return std::make_unique<LastSeconds>(LastSeconds::Options{
      .program = std::string(c.program),
      .folder = ShotsFolder(s),
      .fps = RecordingFps(s),
      .seconds = s.lastSeconds,
      .format = KeyFormat(s),
      .size = s.size,
      .quality = s.quality,
      .audience = s.audience,
      .scriptedSaves = ScriptedSaves(s),
      .watched = c.watched,
  });
}

constexpr SinkRow kSinks[] = {
    {"capture", CheckCapture, HasCapture, MakeCapture},
    {"record", CheckRecord, HasRecord, MakeRecord},
    {"shots", CheckShots, Watched, MakeShots},
    {"last", CheckKeyFormat, HasLast, MakeLast},
};

}  // namespace

std::span<const SinkRow> SinkList() { return kSinks; }

std::vector<std::unique_ptr<FrameSink>> MakeSinks(const SinkContext& c) {
  // A separate pass, so that a setting refused by a later row throws before an earlier row's sink
  // is built.
  for (const SinkRow& row : kSinks) {
    if (row.check != nullptr) row.check(c.settings);
  }
  std::vector<std::unique_ptr<FrameSink>> sinks;
  for (const SinkRow& row : kSinks) {
    if (row.applies(c)) sinks.push_back(row.make(c));
  }
  return sinks;
}

// An unset, zero or negative fps gives kDefaultFps; 35 gives 35. The dereference is reached only
// when fps holds a value.
int RecordingFps(const Settings& s) { return s.fps.value_or(0) > 0 ? *s.fps : kDefaultFps; }

}  // namespace qel
