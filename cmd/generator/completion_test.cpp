// The completion scripts made from the option rows, run by the real bash.
#include "cmd/generator/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/generator/options.h"
#include "platform/cli/application.h"
#include "platform/files/files.h"
#include "testsupport/runner.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

std::vector<cli::Option> programOptions(Generator* record) {
  std::vector<cli::Option> options = commandLineOptions(record);
  options.push_back(cli::helpOption());
  return options;
}

// What bash offers for the words typed so far, the last one being completed.
TEST(Completion, BashOffersTheOptionsOfTheRowsAndTheirValues) {
  testing::TempDir dir;
  Generator record;
  testing::writeFile(dir / "tarvane.bash", bashCompletion(programOptions(&record)));
  ASSERT_TRUE(files::makeDirectories(dir / "outdir", 0755).ok());
  struct Case {
    std::string words;  // the command line, as bash words
    std::string offered;
  };
  const Case cases[] = {
      {"tarvane --ta", "--target\n"},
      {"tarvane --e", "--embed\n--env\n"},
      {"tarvane -",
       "--name\n--image\n--embed\n--workdir\n-w\n--env\n-e\n--volume\n-v\n--output\n--target\n-t\n"
       "--module\n--help\n-h\n"},
      {"tarvane --target linux/a", "linux/amd64\nlinux/arm64\n"},
      {"tarvane --output out", "outdir\n"},
      {"tarvane --name ", ""},
      {"tarvane h", "help\n"},
  };
  for (const Case& c : cases) {
    testing::RunOptions options;
    options.directory = dir.path();
    const std::string script = "source ./tarvane.bash; COMP_WORDS=(" + c.words + (c.words.back() == ' ' ? "''" : "") +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tarvane; "
                               "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\"";
    const testing::RunResult result = testing::runProgram({"bash", "-c", script}, options);
    EXPECT_EQ(result.status, 0) << c.words << ": " << result.err;
    EXPECT_EQ(result.out, c.offered) << c.words;
  }
}

// Every option of the rows is in the zsh and fish scripts, under both names.
TEST(Completion, ZshAndFishNameEveryOption) {
  Generator record;
  const std::vector<cli::Option> options = programOptions(&record);
  const std::string zsh = zshCompletion(options);
  const std::string fish = fishCompletion(options);
  EXPECT_TRUE(zsh.starts_with("#compdef tarvane\n"));
  for (const cli::Option& option : options) {
    EXPECT_NE(zsh.find("--" + option.name), std::string::npos) << option.name;
    EXPECT_NE(fish.find("-l " + option.name + (option.shortName.empty() ? " -d" : " -s " + option.shortName)),
              std::string::npos)
        << option.name;
  }
  EXPECT_NE(zsh.find("'*'{-e,--env}"), std::string::npos) << "a repeatable option may be given again";
}

}  // namespace
}  // namespace tarvane
