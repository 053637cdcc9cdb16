// Links to a run: escaped as a browser's URLSearchParams escapes a value, so that the page and
// a native run write one link for one run; the table's page parameters in the table's order
// whatever order they come in; and read back from a whole address or a part of it.
#include "settings/link.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::test {
namespace {

TEST(Link, ValuesEscapedAsTheBrowserEscapesThem) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"esc@300,key@20", "esc%40300%2Ckey%4020"},
      {"a*b-c._d09AZ", "a*b-c._d09AZ"},  // what URLSearchParams leaves as it is
      {"a b+c", "a+b%2Bc"},
      {"~!'()/?&=#%", "%7E%21%27%28%29%2F%3F%26%3D%23%25"},
      {"\xC3\xA9\x01", "%C3%A9%01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormEncoded(c.text), c.escaped) << c.text;
    EXPECT_EQ(FormDecoded(c.escaped), c.text) << c.escaped;
  }
  // A '%' that escapes nothing stays, as the browser leaves it.
  EXPECT_EQ(FormDecoded("100%"), "100%");
  EXPECT_EQ(FormDecoded("%zz%4"), "%zz%4");
}

TEST(Link, TheTablesParametersInItsOrderThenTheTestHeldAt) {
  const std::map<SettingId, std::string> given = {
      {SettingId::kKeyFormat, "png"},
      {SettingId::kKeys, "esc@300"},
      {SettingId::kSeed, "3"},
      {SettingId::kFps, "35"},
      {SettingId::kOsd, "0"},
      // No page parameter: never in a link.
      {SettingId::kCapture, "frames"},
  };
  const LinkValue value = [&](const SettingRow& row) -> std::optional<std::string> {
    const auto it = given.find(row.id);
    if (it == given.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(LinkTo("http://127.0.0.1:8070/", "zoom", value),
            "http://127.0.0.1:8070/?effect=zoom&fps=35&seed=3&keys=esc%40300&osd=0&format=png");
  EXPECT_EQ(LinkTo("https://example.org/qel/index.html", "flat", value, 230),
            "https://example.org/qel/index.html?effect=flat&fps=35&seed=3&keys=esc%40300&osd=0&"
            "format=png&at=230");
}

TEST(Link, ReadBackFromAnAddressOrItsParameters) {
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  const Parameters flat = {{"effect", "flat"}, {"seed", "3"}, {"keys", "esc@280"}, {"at", "100"}};
  for (const char* link :
       {"http://127.0.0.1:8070/?effect=flat&seed=3&keys=esc%40280&at=100",
        "https://h/x/index.html?effect=flat&seed=3&keys=esc%40280&at=100#top",
        "?effect=flat&seed=3&&keys=esc%40280&at=100", "effect=flat&seed=3&keys=esc@280&at=100"}) {
    EXPECT_EQ(LinkParameters(link), flat) << link;
  }
  EXPECT_EQ(LinkParameters("?effect=zoom&osd&last="),
            (Parameters{{"effect", "zoom"}, {"osd", ""}, {"last", ""}}));
  for (const char* none : {"", "http://127.0.0.1:8070/", "?", "flat", "http://h/#effect=flat"}) {
    EXPECT_FALSE(LinkParameters(none)) << none;
  }
}

}  // namespace
}  // namespace qel::test
