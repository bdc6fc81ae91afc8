// Writes the shell completion scripts of the program's options at build
// time: tarvane_completion DIR makes DIR/tarvane (bash), DIR/_tarvane (zsh)
// and DIR/tarvane.fish.

#include <fstream>
#include <iostream>
#include <string>

#include "cmd/generator/completion/completion.h"
#include "cmd/generator/record/options.h"
#include "platform/cli/application.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tarvane_completion DIR\n";
    return 2;
  }
  tarvane::Generator record;
  std::vector<tarvane::cli::Option> options = tarvane::commandLineOptions(&record);
  options.push_back(tarvane::cli::helpOption());
  const std::string dir = argv[1];
  const std::pair<std::string, std::string> scripts[] = {
      {dir + "/tarvane", tarvane::bashCompletion(options)},
      {dir + "/_tarvane", tarvane::zshCompletion(options)},
      {dir + "/tarvane.fish", tarvane::fishCompletion(options)},
  };
  for (const auto& [path, text] : scripts) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file.flush()) {
      std::cerr << "tarvane_completion: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
