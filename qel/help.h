// qel's help: the overview that `qel --help` and the man page show, each command's own page,
// and the keys and exit status, which the man page carries as sections of their own. Options
// come from the parser's own table and keys from the host's and the effects' tables, so none
// can be added without appearing here; every line fits 80 columns.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace qel_cmd {

// "qel import PICTURE OUT --for EFFECT [OPTIONS]"; the overview's usage for an unknown name.
std::string Usage(std::string_view command);

// What qel alone prints: the usage, the effects, and where to read more; a few lines.
std::string ShortUsage();

// Everything: usage, effects, commands with their options, keys, data files, exit status,
// environment, examples. Without `sections` the keys and exit status are left out, as the
// man page has them from ManSections().
std::string OverviewHelp(const CLI::App& app, bool sections = true);

// One command's page: its usage, what it does, its options only, its examples.
std::string CommandHelp(const CLI::App& command);

// The KEYS and EXIT STATUS sections as a help2man include file.
std::string ManSections();

}  // namespace qel_cmd
