/*
 * Builds a link to a run and takes one apart again. LinkTo walks the settings' table, asks its
 * callback for each row that has a page parameter and escapes the answers with FormEncoded;
 * LinkParameters cuts a link at its '?', '&' and '=' and undoes the escapes with FormDecoded.
 * Cutting comes before decoding, so an escaped '&' or '=' inside a value does not split it.
 */
#include "settings/link.h"

namespace qel {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, since a char may be negative and the shift below would then give an index outside
    // kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string FormDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is: "5%" stays "5%", while "%2C" gives
    // 2 * 16 + 12 = 44, a comma.
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string LinkTo(std::string_view page, std::string_view effect, const LinkValue& given,
                   std::optional<uint32_t> heldAt) {
  std::string link = std::string(page) + "?effect=" + FormEncoded(effect);
  for (const SettingRow& row : SettingTable()) {
    if (row.parameter.empty()) continue;
    if (const std::optional<std::string> value = given(row)) {
      link += "&" + std::string(row.parameter) + "=" + FormEncoded(*value);
    }
  }
  if (heldAt) link += "&" + std::string(kAtParameter) + "=" + std::to_string(*heldAt);
  return link;
}

std::optional<std::vector<std::pair<std::string, std::string>>> LinkParameters(
    std::string_view link) {
  // With no '#', find gives npos and substr keeps the whole link.
  link = link.substr(0, link.find('#'));
  if (const size_t question = link.find('?'); question != std::string_view::npos) {
    link = link.substr(question + 1);
  } else if (link.find("://") != std::string_view::npos ||
             link.find('=') == std::string_view::npos) {
    return std::nullopt;  // an address with no parameters, or no link at all
  }
  std::vector<std::pair<std::string, std::string>> parameters;
  while (!link.empty()) {
    const size_t amp = link.find('&');
    const std::string_view item = link.substr(0, amp);
    link = amp == std::string_view::npos ? std::string_view{} : link.substr(amp + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    // Only the first '=' parts name and value, so "a=b=c" has the value "b=c"; an item without one
    // has an empty value.
    parameters.emplace_back(FormDecoded(item.substr(0, eq)),
                            eq == std::string_view::npos ? "" : FormDecoded(item.substr(eq + 1)));
  }
  if (parameters.empty()) return std::nullopt;
  return parameters;
}

}  // namespace qel
