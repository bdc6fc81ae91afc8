// The completion scripts made from the option rows, run by the real bash,
// zsh and fish.
#include "cmd/generator/completion/completion.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/generator/record/options.h"
#include "platform/cli/application.h"
#include "platform/files/files.h"
#include "testsupport/runner.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

std::vector<cli::Option> programOptions(Generator* record) {
  std::vector<cli::Option> options = commandLineOptions(record);
  options.push_back(cli::helpOption());
  return options;
}

// Every flag of the rows, in their order, the long name before the short:
// what a lone "-" is completed with.
std::vector<std::string> everyFlag() {
  Generator record;
  std::vector<std::string> flags;
  for (const cli::Option& option : programOptions(&record)) {
    flags.push_back("--" + option.name);
    if (!option.shortName.empty()) flags.push_back("-" + option.shortName);
  }
  return flags;
}

// What bash offers for the words typed so far, the last one being completed.
TEST(Completion, BashOffersTheOptionsOfTheRowsAndTheirValues) {
  testing::TempDir dir;
  Generator record;
  testing::writeFile(dir / "tarvane.bash", bashCompletion(programOptions(&record)));
  ASSERT_TRUE(files::makeDirectories(dir / "outdir", 0755).ok());
  std::string flagLines;
  for (const std::string& flag : everyFlag()) flagLines += flag + "\n";
  struct Case {
    std::string words;  // the command line, as bash words
    std::string offered;
  };
  const Case cases[] = {
      {"tarvane --ta", "--target\n"}, {"tarvane --e", "--embed\n--env\n"},
      {"tarvane -", flagLines},       {"tarvane --target linux/a", "linux/amd64\nlinux/arm64\n"},
      {"tarvane --name ", ""},        {"tarvane h", "help\n"},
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

// Paths are bash's own file-name completion, which quotes what it inserts:
// an interactive bash on a pseudo-terminal completes each line with a Tab
// and runs it, and a function standing in for tarvane shows the words it
// got. Unquoted, "my dir" would become two words, "a&b" a background job,
// and a name with a line end two names.
TEST(Completion, BashInsertsPathsQuotedAsItsOwnFileNameCompletionDoes) {
  testing::TempDir dir;
  Generator record;
  testing::writeFile(dir / "tarvane.bash", bashCompletion(programOptions(&record)));
  testing::writeFile(dir / "words.bash", "tarvane() { printf '<<'; printf '[%s]' \"$@\"; printf '>>\\n'; }\n");
  for (const char* name : {"my dir", "a&b", "new\nline", "outdir"}) {
    ASSERT_TRUE(files::makeDirectories(dir / name, 0755).ok()) << name;
  }
  testing::writeFile(dir / "my file", "");
  struct Case {
    std::string typed;  // before the Tab
    std::string words;  // what tarvane got, each in [ ]
  };
  const Case cases[] = {
      {"tarvane --output my", "[--output][my dir/]"},  // directories only: not "my file"
      {"tarvane --output a", "[--output][a&b/]"},       {"tarvane --output n", "[--output][new\nline/]"},
      {"tarvane --output \"my", "[--output][my dir/]"}, {"tarvane --output out", "[--output][outdir/]"},
      {"tarvane -v my\\ f", "[-v][my file]"},           {"tarvane --volume n", "[--volume][new\nline/]"},
  };
  testing::RunOptions options;
  options.directory = dir.path();
  options.in = options.out = options.err = testing::Stream::terminal();
  options.environment = {
      {"HOME", dir.path()}, {"INPUTRC", "/dev/null"}, {"HISTFILE", "/dev/null"}, {"TERM", "dumb"}, {"PS1", "$ "}};
  options.timeoutSeconds = 60;
  testing::Child bash({"bash", "--norc", "--noprofile", "-i"}, options);
  bash.typeOnTerminal("source ./tarvane.bash; source ./words.bash; echo ready-$((6*7))\n");
  ASSERT_TRUE(bash.waitForTerminal("ready-42"));
  for (const Case& c : cases) bash.typeOnTerminal(c.typed + "\t\n");
  bash.typeOnTerminal("exit\n");
  const testing::RunResult result = bash.wait();
  ASSERT_EQ(result.status, 0) << result.terminal;
  // What the function printed, in order; the terminal shows "\r\n" for "\n".
  std::string shown;
  for (std::size_t at = 0; at < result.terminal.size(); ++at) {
    if (result.terminal.compare(at, 2, "\r\n") != 0) shown += result.terminal[at];
  }
  std::vector<std::string> got;
  for (std::size_t at = shown.find("<<"); at != std::string::npos; at = shown.find("<<", at)) {
    const std::size_t end = shown.find(">>\n", at);
    if (end == std::string::npos) break;
    got.push_back(shown.substr(at + 2, end - at - 2));
    at = end;
  }
  std::vector<std::string> want;
  for (const Case& c : cases) want.push_back(c.words);
  EXPECT_EQ(got, want) << result.terminal;
}

// zsh runs its completion only inside its line editor: an interactive zsh
// on a pseudo-terminal (zsh/zpty) completes the words with a Tab, and a
// compadd of its own prints each match it is given. Arguments: the words.
constexpr const char* kZshCompleter = R"zsh(zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=($PWD \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell 'compadd () { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; local h; for h in $hits; do print -r -- "<ma""tch>$h<"; done
  builtin compadd "$@"; }'
zpty -w shell 'over () { print -r -- "<do""ne>"; }; comppostfuncs=(over)'
zpty -w shell "$1"$'\t'
screen=
while zpty -r shell line; do
  screen+=$line
  [[ $line == *'<done>'* ]] && break
done
zpty -d shell
print -r -- "$screen" | grep -ao '<match>[^<]*' | sed 's/^<match>//'
)zsh";

// The lines of `text` as a sorted set, each cut at `cut` (fish follows a
// match with a tab and its description) and without a directory's "/".
std::set<std::string> offered(const std::string& text, char cut) {
  std::set<std::string> words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find(cut));
    if (line.size() > 1 && line.back() == '/') line.pop_back();
    words.insert(line);
  }
  return words;
}

// zsh and fish, run for real, offer for each line what bash offers.
TEST(Completion, ZshAndFishOfferWhatBashOffers) {
  for (const char* shell : {"zsh", "fish"}) {
    if (!testing::onPath(shell)) MISSING_REAL_PART(std::string(shell) + " is not installed");
  }
  testing::TempDir dir;
  Generator record;
  const std::vector<cli::Option> options = programOptions(&record);
  testing::writeFile(dir / "_tarvane", zshCompletion(options));
  testing::writeFile(dir / "tarvane.fish", fishCompletion(options));
  testing::writeFile(dir / "complete.zsh", kZshCompleter);
  ASSERT_TRUE(files::makeDirectories(dir / "outdir", 0755).ok());
  const std::vector<std::string> flags = everyFlag();
  struct Case {
    std::string words;
    std::set<std::string> offered;
  };
  const Case cases[] = {
      {"tarvane --ta", {"--target"}},
      {"tarvane --e", {"--embed", "--env"}},
      {"tarvane -", {flags.begin(), flags.end()}},
      {"tarvane --target linux/a", {"linux/amd64", "linux/arm64"}},
      {"tarvane -t ", {"darwin/amd64", "darwin/arm64", "linux/amd64", "linux/arm64", "windows/amd64"}},
      {"tarvane --output out", {"outdir"}},
      {"tarvane --name ", {}},
      {"tarvane h", {"help"}},
  };
  testing::RunOptions run;
  run.directory = dir.path();
  run.timeoutSeconds = 60;
  for (const Case& c : cases) {
    const testing::RunResult zsh = testing::runProgram({"zsh", "-f", "complete.zsh", c.words}, run);
    EXPECT_EQ(zsh.status, 0) << c.words << ": " << zsh.err;
    EXPECT_EQ(offered(zsh.out, '\n'), c.offered) << "zsh: " << c.words;
    const testing::RunResult fish =
        testing::runProgram({"fish", "--no-config", "-c", "source tarvane.fish; complete -C '" + c.words + "'"}, run);
    EXPECT_EQ(fish.status, 0) << c.words << ": " << fish.err;
    EXPECT_EQ(offered(fish.out, '\t'), c.offered) << "fish: " << c.words;
  }
  // A repeatable option may come again; another option is given once.
  const testing::RunResult again = testing::runProgram({"zsh", "-f", "complete.zsh", "tarvane -e A --embed --e"}, run);
  EXPECT_EQ(offered(again.out, '\n'), std::set<std::string>{"--env"});
}

}  // namespace
}  // namespace tarvane
