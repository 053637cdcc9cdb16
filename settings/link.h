// Links to a run on the page, the same from every surface: the page's address, then
// ?effect=NAME, the settings that have a page parameter in the table's order (each as it was
// given, the seed always), and at=N for a run held at keyboard test N. Values are escaped as
// a browser's URLSearchParams escapes them, so that the page and a native run make one link
// for one run, and `qel open` reads either back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace qel {

// The page's own parameters beside the table's: `at` holds the run at a keyboard test reached
// at once, `pause` at one reached at the pace.
inline constexpr std::string_view kAtParameter = "at";
inline constexpr std::string_view kPauseParameter = "pause";

// `text` as a form's value: each byte but letters, digits and *-._ as %XX, a space as '+'.
std::string FormEncoded(std::string_view text);
// And back: %XX as its byte, '+' as a space; a '%' not followed by two hex digits stays.
std::string FormDecoded(std::string_view text);

// The link to a run of `effect`: `given(row)` is the value of each row with a page parameter
// (the seed's the one the run uses), or nothing for one not given; `heldAt` the test a held
// run stands at.
using LinkValue = std::function<std::optional<std::string>(const SettingRow& row)>;
std::string LinkTo(std::string_view page, std::string_view effect, const LinkValue& given,
                   std::optional<uint32_t> heldAt = {});

// A link read back: its parameters decoded, in the order they stand ("effect" among them), from
// a whole address, or from its part from '?' on, or from the parameters alone. Nothing after
// '#' counts. Nothing when it holds no parameter at all.
std::optional<std::vector<std::pair<std::string, std::string>>> LinkParameters(
    std::string_view link);

}  // namespace qel
