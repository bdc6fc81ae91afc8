// Property: any command line goes through the parser and the application
// runner, with the program's own options bound to a settings record, without
// a crash or hang; the status is 0, 1 or 3; the action runs at most once, only
// with both required options set and on success; a failure says why on the
// error stream, in whole lines, and success writes nothing there. Words are
// separated by NUL bytes in the input.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/generator/record/options.h"
#include "platform/cli/application.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = {"tarvane"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);

  int calls = 0;
  // No word holds a NUL byte: a value still equal to this was not given.
  const std::string unset("\0unset", 6);
  tarvane::Generator record;
  record.Name = unset;
  record.Image = unset;
  tarvane::cli::Application app;
  app.name = "tarvane";
  app.usage = "usage";
  app.options = tarvane::commandLineOptions(&record);
  app.action = [&calls, &record, &unset]() {
    ++calls;
    // Both required options are set once the action runs.
    if (record.Name == unset || record.Image == unset) __builtin_trap();
    return tarvane::Error();
  };
  std::ostringstream out;
  std::ostringstream err;
  const int status = tarvane::cli::run(app, words, out, err);
  if (status != 0 && status != 1 && status != 3) __builtin_trap();
  if (calls > 1 || (calls == 1 && (status != 0 || !out.str().empty()))) __builtin_trap();
  // Every failure says why, on the error stream, as whole lines.
  if (status != 0 && (err.str().empty() || err.str().back() != '\n')) __builtin_trap();
  if (status == 0 && !err.str().empty()) __builtin_trap();
  return 0;
}
