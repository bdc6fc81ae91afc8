#pragma once

// The parts of the documents made from the table of targets
// (targets/targets.h), which documents.h names.

#include <string>

#include "cmd/generator/documents/document_text.h"

namespace tarvane {

// The systems a launcher is built for, as one sentence.
std::string launcherSystemsPart(DocumentFormat format);

// Each system with what Go writes for it and whether a launcher is built for
// it, then each target with facts of its own (Markdown).
std::string targetsMarkdown();

// The portable level of each target.
std::string portableLevelsPart(DocumentFormat format);

// The oldest systems a launcher starts on, by the Go that built it
// (Markdown).
std::string minimumSystemsMarkdown();

}  // namespace tarvane
