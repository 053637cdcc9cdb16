// Writes the page: web/index.html with the list of effects filled in from settings/effects.h, so
// that the page names each effect, what it shows and the key that ends it as the hosts do
// (the list at the marker line, the names at @EFFECTS@).
// Built for this computer and run at build time: make_page TEMPLATE OUTPUT.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/effects.h"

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
  const std::string marker = "        <!-- effects -->\n";
  const size_t at = text.find(marker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "make_page: %s: no '<!-- effects -->' line to fill\n", argv[1]);
    return 1;
  }
  text.replace(at, marker.size(), EffectList());
  const std::string names = "@EFFECTS@";
  const size_t namesAt = text.find(names);
  if (namesAt != std::string::npos) text.replace(namesAt, names.size(), EffectNames());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "make_page: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
