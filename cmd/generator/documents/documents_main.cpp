// Checks or rewrites the parts of documents that are made from the
// program's tables (documents.h):
//   tarvane_documents check FILE...   status 1 and the stale parts named
//   tarvane_documents write FILE...   each stale part made anew

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cmd/generator/documents/documents.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "check" && mode != "write")) {
    std::cerr << "usage: tarvane_documents check|write FILE...\n";
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    std::stringstream document;
    document << in.rdbuf();
    if (!in) {
      std::cerr << "tarvane_documents: cannot read " << path << "\n";
      return 1;
    }
    const tarvane::DocumentUpdate update =
        tarvane::updateGeneratedParts(document.str(), tarvane::documentFormatOf(path));
    if (!update.error.empty()) {
      std::cerr << path << ": " << update.error << "\n";
      return 1;
    }
    for (const std::string& name : update.stale) {
      std::cerr << path << ": the part \"" << name << "\" is not what the program's tables say"
                << (mode == "write" ? ": written anew" : "") << "\n";
    }
    if (update.stale.empty()) continue;
    if (mode == "check") {
      status = 1;
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    out << update.text;
    if (!out.flush()) {
      std::cerr << "tarvane_documents: cannot write " << path << "\n";
      return 1;
    }
  }
  if (status != 0) std::cerr << "make them anew: cmake --build build --target documents\n";
  return status;
}
