// The text of the documents' generated parts: Markdown tables, manual-page
// items and the marks of code in either.

#include "cmd/generator/documents/document_text.h"

#include <cctype>

namespace tarvane {

// Text of the tables (`code` in back quotes) as the manual page writes it:
// code in bold, a backslash and a code's minus signs escaped.
std::string manualText(std::string_view text) {
  std::string result;
  bool code = false;
  for (char c : text) {
    if (c == '`') {
      result += code ? "\\fR" : "\\fB";
      code = !code;
    } else if (c == '\\') {
      result += "\\e";
    } else if (c == '-' && code) {
      result += "\\-";
    } else {
      result += c;
    }
  }
  return result;
}

std::string capitalized(std::string_view text) {
  std::string result(text);
  if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
  return result;
}

std::string sentence(std::string_view text) {
  std::string result = capitalized(text);
  if (!result.ends_with('.')) result += '.';
  return result;
}

// One table in Markdown: the header, then a row per entry.
std::string markdownTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string text = "|";
  std::string rule = "|";
  for (const std::string& cell : header) {
    text += " " + cell + " |";
    rule += "---|";
  }
  text += "\n" + rule + "\n";
  for (const std::vector<std::string>& row : rows) {
    text += "|";
    for (const std::string& cell : row) text += " " + cell + " |";
    text += "\n";
  }
  return text;
}

// One item per entry in a manual page: a heading and its text.
std::string manualItems(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text;
  for (const auto& [heading, body] : items) text += ".TP\n" + manualText(heading) + "\n" + manualText(body) + "\n";
  return text;
}

// `items` joined by ", ", the last two by `last`.
std::string joined(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? last : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace tarvane
