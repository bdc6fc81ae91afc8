#pragma once

// The parts of the documents that are made from the program's tables (the
// environment's rules, make's options), so that a document never says
// other than the code. A document marks each such part:
//   <!-- generated: NAME -->            .\" generated: NAME
//   ...                                 ...
//   <!-- end of generated: NAME -->     .\" end of generated: NAME
// in Markdown and in a manual page. tarvane_documents (documents_main.cpp)
// checks or rewrites them; CTest's `documents` test fails when one is out
// of date.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/generator/documents/document_text.h"

namespace tarvane {

// The format of the document at `path`: a manual page for ".1", else
// Markdown.
DocumentFormat documentFormatOf(std::string_view path);

// The part NAME in `format`; nothing for a name without one.
std::optional<std::string> generatedPart(std::string_view name, DocumentFormat format);

struct DocumentUpdate {
  std::string text;                // the document with every part made anew
  std::vector<std::string> stale;  // the names of the parts that changed
  std::string error;               // a part without its end, or of an unknown name
};

// `document` with each generated part made anew.
DocumentUpdate updateGeneratedParts(std::string_view document, DocumentFormat format);

}  // namespace tarvane
