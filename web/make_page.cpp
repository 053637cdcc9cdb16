// Writes the page: web/index.html with the list of effects filled in from settings/effects.h, so
// that the page names each effect, what it shows and the key that ends it as the hosts do
// (the list at the marker line, the names at @EFFECTS@), the page's own keys from
// settings/host_keys.h (at the keys marker line), and the settings' page parameters in the
// settings table's order (at @PARAMETERS@), which the page's links follow as native links do.
// Built for this computer and run at build time: make_page TEMPLATE OUTPUT.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "settings/effects.h"
#include "settings/host_keys.h"
#include "settings/settings.h"

namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EffectList() {
  std::string list;
  for (const qel::Effect& e : qel::kEffects) {
    const std::string name = Escaped(e.name);
    list += "        <li><a class=\"effect\" href=\"?effect=" + name + "\" data-effect=\"" + name +
            "\" data-ends=\"" + Escaped(e.endedBy) + "\"><b>" + name + "</b> <span>" +
            Escaped(e.shows) + "</span> <kbd>" + Escaped(e.endedBy) + " ends it</kbd></a></li>\n";
  }
  return list;
}

// "'shadebob', 'goldbob', ..." for the page's script.
std::string EffectNames() {
  std::string names;
  for (const qel::Effect& e : qel::kEffects) {
    names += (names.empty() ? "'" : ", '") + std::string(e.name) + "'";
  }
  return names;
}

// "fps seed keys ...": the table's page parameters, in its order.
std::string ParameterNames() {
  std::string names;
  for (const qel::SettingRow& row : qel::SettingTable()) {
    if (!row.parameter.empty()) names += (names.empty() ? "" : " ") + std::string(row.parameter);
  }
  return names;
}

// What a key does, short enough for a strip under the picture: up to its first clause.
std::string_view Short(std::string_view does) {
  constexpr std::string_view kHeld = "while held: ";
  const size_t from = does.starts_with(kHeld) ? kHeld.size() : 0;
  size_t end = does.size();
  for (std::string_view stop : {";", ",", ":", " ("}) end = std::min(end, does.find(stop, from));
  return does.substr(0, end);
}

// The actions the page's script looks for among the keys (its on-screen display names the keys
// that hold, shoot and record).
std::string_view ActionName(qel::HostAction action) {
  switch (action) {
    case qel::HostAction::kPause: return "pause";
    case qel::HostAction::kScreenshot: return "screenshot";
    case qel::HostAction::kRecordToggle: return "record";
    case qel::HostAction::kSaveLast: return "save-last";
    default: return "";
  }
}

// The host keys that work on the page, one item each, the whole of what each does in its
// title.
std::string KeyList() {
  std::string list;
  for (const qel::HostKey& k : qel::kHostKeys) {
    if (!k.places.page) continue;
    const std::string_view action = ActionName(k.action);
    const std::string data = action.empty() ? "" : " data-action=\"" + std::string(action) + "\"";
    list += "          <li" + data + " title=\"" + Escaped(k.does) + "\"><kbd>" + Escaped(k.keys) +
            "</kbd> " + Escaped(Short(k.does)) + "</li>\n";
  }
  return list;
}

// Fills the line `marker` of `text` with `with`; false when there is none.
bool Fill(std::string& text, const std::string& marker, const std::string& with) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return false;
  text.replace(at, marker.size(), with);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_page TEMPLATE OUTPUT\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  if (!in || !Fill(text, "        <!-- effects -->\n", EffectList()) ||
      !Fill(text, "          <!-- keys -->\n", KeyList())) {
    std::fprintf(stderr, "make_page: %s: no '<!-- effects -->' or '<!-- keys -->' line to fill\n",
                 argv[1]);
    return 1;
  }
  for (const auto& [marker, with] : {std::pair{std::string("@EFFECTS@"), EffectNames()},
                                     {std::string("@PARAMETERS@"), ParameterNames()}}) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), with);
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "make_page: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
