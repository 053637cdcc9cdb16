/*
 * Builds qel's help texts as strings out of tables: the effects, the host's keys, the settings,
 * the parser's options and the command pages held here. The functions named for entries turn a
 * table into pairs of term and text. List sets such pairs in two columns for the terminal, with
 * Wrapped breaking the lines, while RoffList writes them as man page source. The public functions
 * put these pieces together, so the overview, a command's page and the man page sections draw on
 * the same entries and agree. No state changes between calls.
 */
#include "qel/help.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qel/import.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/host_keys.h"
#include "settings/settings.h"

namespace qel_cmd {
namespace {

using qel::Effect;
using qel::kEffects;

constexpr size_t kWidth = 80;

// A term and what it means, as a list shows them.
struct Entry {
  std::string term, text;
};

// "a, b and c"
std::string Joined(const std::vector<std::string>& parts) { return qel::Listed(parts, " and "); }

// The effects that read a data file, in the table's order or with the textures before the
// sprite (flat, zoom, goldbob).
std::vector<const Effect*> DataReaders(bool texturesFirst) {
  // The pointers lead into kEffects itself, so they stay good after the vector is gone.
  std::vector<const Effect*> readers;
  for (const Effect& e : kEffects) {
    if (!e.dataFile.empty()) readers.push_back(&e);
  }
  if (texturesFirst) {
    // Larger pictures come first. The sort is stable, so effects with equal sides keep the table's
    // order.
    std::stable_sort(readers.begin(), readers.end(), [](const Effect* a, const Effect* b) {
      return a->pictureSide > b->pictureSide;
    });
  }
  return readers;
}

// "goldbob.raw, qel-flat.TEX and qel-zoom.TEX"
std::string DataFileNames(bool texturesFirst) {
  std::vector<std::string> names;
  for (const Effect* e : DataReaders(texturesFirst)) names.emplace_back(e->dataFile);
  return Joined(names);
}

// What the pages say of each command beyond its options; a command the table does not hold
// still gets a page from the parser's description.
struct CommandPage {
  // The term heads the command's row in the overview's list, and usage follows "Usage:" on its own
  // page. The text in about is wrapped when shown, but examples is printed as it stands, so its
  // line breaks, indents and widths are set by hand and it must end in a newline. Only about owns
  // its text, since one page puts it together at run time.
  std::string_view name, term, usage;
  std::string about;
  std::string_view examples;
};

// Built during static initialisation, where the data page calls DataFileNames, so kEffects must be
// ready by then. The order here is also the order of the overview's examples.
const CommandPage kPages[] = {
    {"run", "run EFFECT...", "qel run EFFECT... [OPTIONS]",
     "Runs the effects in turn, each after a line naming it and the key that ends it. Each "
     "option sets the variable named after it, as the programs read it; an option given wins "
     "over its variable.",
     "  qel flat              flat in a window, or in the terminal without a display\n"
     "  qel run all --fps 35  the four in turn, at half speed\n"
     "  qel run shadebob --host headless --seed 1 --keys key@701 --capture frames\n"
     "                        ten seconds of shadebob, a PNG a frame, in frames/\n"
     "  qel run all --host headless --seconds 10 --record clip.webp\n"
     "                        10 s of each, clip-shadebob.webp ... clip-zoom.webp\n"},
    {"open", "open LINK", "qel open LINK [OPTIONS]",
     "Runs what a link to the page describes, as the page's Link to this run gives it: its "
     "effect and the settings it carries, and held at its frame (at=N) when it names one. It "
     "takes run's options, which win over the link's. qel run ... --print-link prints the link "
     "to a run, and Ctrl+Shift+C in the window copies it.",
     "  qel open 'http://127.0.0.1:8070/?effect=zoom&seed=9&at=230'\n"
     "                        zoom as the page showed it, held at frame 230\n"},
    {"import", "import PICTURE OUT", "qel import PICTURE OUT --for EFFECT [OPTIONS]",
     "Makes the picture PICTURE (PNG, JPEG, WebP, BMP or GIF, its first frame) into OUT, a data "
     "file for flat, zoom or goldbob: the middle square of the picture, scaled to the effect's "
     "size, in at most 255 colours. qel run EFFECT --texture OUT runs the effect with it.",
     "  qel import photo.jpg my.TEX --for flat && qel run flat --texture my.TEX\n"
     "                        flat with your photo\n"
     "  qel import photo.jpg my.TEX --for zoom --preview zoom.png\n"
     "                        also a picture of what zoom will show\n"},
    {"data", "data [DIR]", "qel data [DIR] [--preview]",
     "Writes qel's own data files, " + DataFileNames(false) +
         ", into DIR (default: the current folder), naming each file as it is written.",
     "  qel data mine && qel run flat --data mine\n"},
    {"help", "help [COMMAND]", "qel help [COMMAND]",
     "Shows this help, or COMMAND's own page: its options only. qel COMMAND --help is the same.",
     "  qel help import\n"},
};

// The result points into kPages and lives as long as the program. Null means the command has no
// page here, and callers then fall back on the parser's name and description.
const CommandPage* PageOf(std::string_view name) {
  for (const CommandPage& p : kPages) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// `text` wrapped to the width, every line starting at `indent`; the first line continues
// whatever stands before it at that column.
void Wrapped(std::ostream& out, std::string_view text, size_t indent) {
  // Nothing is printed for the first indent: the caller has already brought the output to this
  // column, and a wrong indent would put the first break in the wrong place.
  size_t column = indent;
  std::istringstream words{std::string(text)};
  std::string word;
  bool first = true;
  // Reading by words turns any run of blanks or newlines in the text into one blank or one break.
  while (words >> word) {
    // A line holds at most 79 characters, one short of the width. At column 70 a word of 8 still
    // fits (70 + 1 + 8 = 79) and a word of 9 goes to the next line. The first word is never moved,
    // and a word longer than the line is not split.
    if (!first && column + 1 + word.size() > kWidth - 1) {
      out << "\n" << std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    first = false;
  }
  out << "\n";
}

// "  term      text", the text in a column of its own, under the term when it is too long.
void List(std::ostream& out, const std::vector<Entry>& entries, size_t column) {
  for (const Entry& e : entries) {
    out << "  " << e.term;
    // At least two blanks must stand between term and text. With column 24 a term of 20 characters
    // fits, followed by 24 - 2 - 20 = 2 blanks; one of 21 sends its text to the next line.
    if (e.term.size() + 2 < column - 1) {
      out << std::string(column - 2 - e.term.size(), ' ');
    } else {
      out << "\n" << std::string(column, ' ');
    }
    Wrapped(out, e.text, column);
  }
}

std::string Capitalised(std::string_view s) {
  std::string c(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  if (!c.empty()) c[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
  return c;
}

std::vector<Entry> OptionEntries(const CLI::App& app) {
  std::vector<Entry> entries;
  for (const CLI::Option* o : app.get_options()) {
    // Positionals already stand in the usage line. The help option is left out because the callers
    // add a row for it in their own words.
    if (o->get_positional() || o == app.get_help_ptr()) continue;
    std::string name;
    for (const std::string& s : o->get_snames()) name += "-" + s + ", ";
    for (const std::string& l : o->get_lnames()) name += "--" + l + ", ";
    // Cuts the last ", ". This relies on the option having a short or long name, which holds once
    // positionals are skipped; with an empty name the subtraction would wrap.
    name.resize(name.size() - 2);
    // A flag takes no value and has type size 0, so only options that take one show its type after
    // the names.
    if (o->get_type_size() != 0) name += " " + o->get_type_name();
    entries.push_back({name, o->get_description()});
  }
  return entries;
}

std::vector<Entry> EffectEntries() {
  std::vector<Entry> entries;
  for (const Effect& e : kEffects) {
    entries.push_back(
        {std::string(e.name), std::string(e.shows) + ". " + Capitalised(e.endedBy) + " ends it."});
  }
  // "all" is no row of kEffects, so it is added by hand, and its count must be kept in step with
  // the table.
  entries.push_back({"all", "the four in turn"});
  return entries;
}

// The keys: first those that reach the program (each effect's ending key, on every display),
// then the host's own from its table, with the displays where each works.
std::vector<Entry> KeyEntries() {
  std::vector<Entry> entries;
  // The distinct ending keys, in the order the table first names them. Effects that share a key
  // then come under one entry, "ends" followed by their names, and not under one row each.
  std::vector<std::string_view> keys;
  for (const Effect& e : kEffects) {
    bool seen = false;
    for (std::string_view k : keys) seen = seen || k == e.endedBy;
    if (!seen) keys.push_back(e.endedBy);
  }
  for (std::string_view key : keys) {
    std::vector<std::string> ended;
    for (const Effect& e : kEffects) {
      if (e.endedBy == key) ended.emplace_back(e.name);
    }
    entries.push_back({Capitalised(key), "ends " + Joined(ended)});
  }
  for (const qel::HostKey& k : qel::kHostKeys) {
    std::vector<std::string> places;
    if (k.places.window) places.emplace_back("window");
    if (k.places.terminal) places.emplace_back("terminal");
    if (k.places.page) places.emplace_back("page");
    // The brackets mark the host's own keys; kKeysAfter explains them to the reader, so the two
    // must change together.
    entries.push_back({std::string(k.keys), std::string(k.does) + " (" + Joined(places) + ")"});
  }
  return entries;
}

constexpr std::string_view kKeysAfter =
    "The keys of the effects work in the window, the terminal and the page. Those with places "
    "in brackets are the host's own: they work there only, and the effect never sees them as "
    "keys. Closing the window ends the effect as its key would.";

// The codes with a named constant follow it when it changes. The others are written out and must
// be kept in step by hand: 203, for one, is what GetMem passes to RunError.
std::vector<Entry> ExitEntries() {
  return {
      {"0", "the effects ended as they should"},
      {"2", "the program's error stop: its data file missing or unreadable"},
      {std::to_string(qel::kSettingErrorCode), "a bad option or value"},
      {std::to_string(qel::kPictureErrorCode), "a picture that cannot be imported"},
      {std::to_string(qel::kNoInputCode), "a file named is not there, or no folder holds the data"},
      {std::to_string(qel::kUnavailableCode), "no display to run on, or a part of qel missing"},
      {std::to_string(qel::kWriteErrorCode), "a file that cannot be written"},
      {"203", "the program's error stop: out of memory (see --heap)"},
      {"255", "Ctrl+C (Ctrl-Break) ended the effect"},
  };
}

constexpr std::string_view kExitAfter =
    "With several effects, the first that does not end with 0 ends the sequence with its code.";

// Escapes one line of text for roff. A backslash would start an escape, and a bare hyphen may be
// set as a typographic one, which spoils options copied from the page: "--fps" becomes "\-\-fps".
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line that starts with a dot or an apostrophe is read as a request, so the zero-width \& goes
  // in front. Only the start of the text is looked at, so it must not hold newlines.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// After .TP the first line is the tag and what follows is its indented text, so term and text need
// a line each. The .PP brings the closing paragraph back to the margin.
void RoffList(std::ostream& out, const std::vector<Entry>& entries, std::string_view after) {
  for (const Entry& e : entries)
    out << ".TP\n\\fB" << Roff(e.term) << "\\fR\n" << Roff(e.text) << "\n";
  out << ".PP\n" << Roff(after) << "\n";
}

// What qel import reads at most, from the limits the decoders hold to.
std::string ImportLimits() {
  // The shift by 20 turns bytes into MiB and drops any fraction.
  return "At most " + std::to_string(kMaxImportSide) + " pixels a side; " +
         std::to_string(kMaxWholePixels) +
         " in all for an interlaced PNG, a WebP, a progressive JPEG or a run-length BMP; " +
         std::to_string(kMaxJpegScans) + " scans in a JPEG, " + std::to_string(kMaxWebpFile >> 20) +
         " MiB in a WebP.";
}

// Prints no heading when the command has no page or its page no examples.
void Examples(std::ostream& out, const CommandPage* page) {
  if (page != nullptr && !page->examples.empty()) out << "\nExamples:\n" << page->examples;
}

}  // namespace

std::string Usage(std::string_view command) {
  if (const CommandPage* p = PageOf(command)) return std::string(p->usage);
  return "qel " + std::string(command);
}

std::string ShortUsage() {
  std::ostringstream out;
  out << "Usage: qel EFFECT... [OPTIONS]\n"
      << "  or:  " << Usage("import") << "\n"
      << "\nEffects:\n";
  List(out, EffectEntries(), 12);
  out << "\nqel --help and man qel tell more: every option, the keys, the exit status.\n";
  return out.str();
}

std::string OverviewHelp(const CLI::App& app, bool sections) {
  std::ostringstream out;
  out << "Usage: qel EFFECT... [OPTIONS]\n";
  // The empty filter asks the parser for all the subcommands it defines; without an argument the
  // call would give only those found on the command line.
  for (const CLI::App* c : app.get_subcommands({})) {
    out << "  or:  " << Usage(c->get_name()) << "\n";
  }
  Wrapped(out,
          "Runs four VGA effects of the DOS days, each as its program drew it frame by frame, "
          "in a window, in a terminal or headless; writes their data files; makes a picture of "
          "your own into an effect's data file.",
          0);
  out << "\nEffects:\n";
  List(out, EffectEntries(), 12);
  out << "\nCommands:\n";
  std::vector<Entry> commands;
  for (const CLI::App* c : app.get_subcommands({})) {
    const CommandPage* p = PageOf(c->get_name());
    // A command without a page is still listed, under its bare name. The description comes from
    // the parser either way.
    commands.push_back({p != nullptr ? std::string(p->term) : c->get_name(), c->get_description()});
  }
  List(out, commands, 24);
  for (const CLI::App* c : app.get_subcommands({})) {
    const std::vector<Entry> options = OptionEntries(*c);
    if (options.empty() || c->get_name() == "open") continue;  // open's are run's
    out << "\nOptions of " << c->get_name()
        << (c->get_name() == "run" ? " (each sets the variable named, as the programs read it)"
                                   : "")
        << ":\n";
    List(out, options, 24);
  }
  out << "\nOther options:\n";
  // OptionEntries skips the help option, so its row is put in here, ahead of the program's
  // remaining options.
  std::vector<Entry> others{{"-h, --help", "this help; after a command, that command's own"}};
  for (const Entry& e : OptionEntries(app)) others.push_back(e);
  List(out, others, 24);
  if (sections) {
    out << "\nKeys:\n";
    List(out, KeyEntries(), 16);
    out << "\n";
    Wrapped(out, kKeysAfter, 0);
  }
  // The two blanks bring the output to column 2, where the Wrapped call below takes its first line
  // to start.
  out << "\nData files:\n  ";
  std::vector<std::string> readers;
  // Effects and files are both listed with the textures first, so the two lists in the sentence
  // match name for name.
  for (const Effect* e : DataReaders(true)) readers.emplace_back(e->name);
  Wrapped(out,
          Joined(readers) + " each read one file, " + DataFileNames(true) +
              ". qel runs each in the first folder that holds its file: the current "
              "folder, else the installed data (share/qel under qel's prefix), else the folder qel "
              "is in (build/bin in a source tree). --data DIR names another folder; --texture FILE "
              "takes your own file.",
          2);
  if (sections) {
    out << "\nExit status:\n";
    List(out, ExitEntries(), 8);
    out << "\n";
    Wrapped(out, kExitAfter, 0);
  }
  out << "\nEnvironment:\n  ";
  std::vector<std::string> variables;
  for (const qel::SettingRow& row : qel::SettingTable()) {
    if (row.option.empty()) continue;  // qel's own, for the programs it starts
    // Several rows may share a variable; it is named once, where the table first has it.
    if (std::find(variables.begin(), variables.end(), row.variable) == variables.end()) {
      variables.emplace_back(row.variable);
    }
  }
  Wrapped(out,
          qel::Listed(variables, " and ") +
              " reach the programs as they stand; an option given wins over its variable.",
          2);
  out << "\nExamples:\n";
  for (const CommandPage& p : kPages) {
    if (p.name != "help") out << p.examples;
  }
  out << "\nqel help COMMAND shows one command's own options.\n";
  return out.str();
}

std::string CommandHelp(const CLI::App& command) {
  const CommandPage* page = PageOf(command.get_name());
  std::ostringstream out;
  out << "Usage: " << (page != nullptr ? std::string(page->usage) : "qel " + command.get_name())
      << "\n";
  if (command.get_name() == "run") out << "  or:  qel EFFECT... [OPTIONS]\n";
  // When there is no page, the view looks into a temporary string that lasts only until this call
  // returns, so it must not be kept in a variable first.
  Wrapped(out, page != nullptr ? std::string_view(page->about) : command.get_description(), 0);
  if (command.get_name() == "import") Wrapped(out, ImportLimits(), 0);
  if (command.get_name() == "run") {
    out << "\nEffects:\n";
    List(out, EffectEntries(), 12);
  }
  out << "\nOptions:\n";
  std::vector<Entry> options = OptionEntries(command);
  // The help row goes last here, while the overview puts it first.
  options.push_back({"-h, --help", "this page"});
  List(out, options, 24);
  if (command.get_name() == "run") {
    out << "\nKeys:\n";
    List(out, KeyEntries(), 16);
  }
  Examples(out, page);
  out << "\nqel --help shows every command, the keys and the exit status.\n";
  return out.str();
}

// Gives the same entries and closing texts that OverviewHelp shows when its sections are on, so a
// man page built from both needs them off there, or they would appear twice. The names in brackets
// tell help2man which section the text below belongs to.
std::string ManSections() {
  std::ostringstream out;
  out << "[KEYS]\n";
  RoffList(out, KeyEntries(), kKeysAfter);
  out << "[EXIT STATUS]\n";
  RoffList(out, ExitEntries(), kExitAfter);
  return out.str();
}

}  // namespace qel_cmd
