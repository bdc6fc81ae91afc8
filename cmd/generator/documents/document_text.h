#pragma once

// The text of the documents' generated parts, in Markdown and as manual-page
// text; `code` is marked with back quotes in the tables' own words.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvane {

enum class DocumentFormat { markdown, manual };

// `text` as the manual page writes it: code in bold, a backslash and a
// code's minus signs escaped.
std::string manualText(std::string_view text);

// `text` with its first letter a capital; and as a sentence, with a full
// stop at its end.
std::string capitalized(std::string_view text);
std::string sentence(std::string_view text);

// One table in Markdown: the header, then a row per entry.
std::string markdownTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

// One item per entry in a manual page: a heading and its text.
std::string manualItems(const std::vector<std::pair<std::string, std::string>>& items);

// `items` joined by ", ", the last two by `last`.
std::string joined(const std::vector<std::string>& items, std::string_view last);

}  // namespace tarvane
