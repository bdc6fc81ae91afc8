// The MAKEFLAGS that tarvane's make gets: built from what may pass of a
// caller's MAKEFLAGS and GNUMAKEFLAGS, and read back by the real GNU make.

#include "cmd/generator/environment/make_flags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/text/fields.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

// Every spelling that reached make in an earlier round, and what now does.
struct Spelling {
  std::optional<std::string> makeflags;
  std::optional<std::string> built;  // tarvane's MAKEFLAGS
  std::string makeReads;             // $(MAKEFLAGS) as the real make then shows it, its jobserver aside
  std::optional<std::string> gnumakeflags = std::nullopt;
};

const Spelling kSpellings[] = {
    {std::nullopt, std::nullopt, ""},
    {"", std::nullopt, ""},
    // What a calling make writes for its own -j, -k, -s, -O and jobserver.
    {"ks -j2", "-j2 -k -s", "ks -j2"},
    // The probe's make finds no descriptors 3 and 4, says so and runs one
    // job at a time, as under a recipe line of the caller's without "+".
    {" -j3 --jobserver-auth=3,4 -- NAME=hello OS=x", "-j3 --jobserver-auth=3,4", "-j1"},
    {"-j 2", "-j2", "-j2"},
    {"-- --no-such", std::nullopt, ""},
    {"w --no-print-directory --output-sync=line", "-Oline -w --no-print-directory", "-Oline --no-print-directory"},
    {"--trace", "--trace", "--trace"},
    {"-l 2.5 --warn-undefined-variables", "-l2.5 --warn-undefined-variables", "-l2.5 --warn-undefined-variables"},
    {"k -S", std::nullopt, ""},
    {"s --no-silent -k", "-k", "k"},
    {"--sil", "-s", "s"},       // a long name by its beginning
    {"--s", std::nullopt, ""},  // silent, stop, sync-mutex: none
    {"-kj2i", "-k", "k"},       // "2i" is -j's argument, which make refuses
    {"Ol", std::nullopt, ""},   // make stops at an unknown output-sync type
    // Round 2: flags that turn a failure into success or build nothing.
    {"i", std::nullopt, ""},
    {"ki", "-k", "k"},
    {"-s -i", "-s", "s"},
    {"-j2 --ignore-errors", "-j2", "-j2"},
    {"--ignore", std::nullopt, ""},
    {"e", std::nullopt, ""},
    {"--environment-overrides", std::nullopt, ""},
    {"t", std::nullopt, ""},
    {"--tou", std::nullopt, ""},
    {"n", std::nullopt, ""},
    {"q", std::nullopt, ""},
    {"--eval=IMAGE=x", std::nullopt, ""},
    {"-E x", std::nullopt, ""},
    {"-I /x/ite -s", "-s", "s"},
    // Round 4: a calling make's command-line variables.
    {"-- VERSION=1", std::nullopt, ""},
    {"VERSION=1.2", std::nullopt, ""},
    {"k -j2 -- OUTPUT=/elsewhere NAME=hello", "-j2 -k", "k -j2"},
    {"-- SHELL:=/bin/x IMAGE_ID=1", std::nullopt, ""},
    {".RECIPEPREFIX=>", std::nullopt, ""},
    {"-j2", "-j2", "-j2", "-- IMAGE_ID=1 i"},
    // Round 5: references make expands, and letters behind an assignment.
    {"-s $(shell touch SIDE)", "-s", "s"},
    {"-s $(eval include EVIL.mk)", "-s", "s"},
    {"$(eval override X = v)", std::nullopt, ""},
    {"-s", "-s", "s", "$(shell touch SIDE)"},
    {"X=1 i", std::nullopt, ""},
    {"X=1 e", std::nullopt, ""},
    {"X=1 t", std::nullopt, ""},
    {"X=1 Einclude\\ EVIL.mk", std::nullopt, ""},
    {"-j$(shell touch SIDE)", std::nullopt, ""},
    {"--jobserver-auth=$(shell\\ touch\\ SIDE)", std::nullopt, ""},
};

std::string named(const Spelling& spelling) {
  return "MAKEFLAGS=" + (spelling.makeflags ? "'" + *spelling.makeflags + "'" : std::string("(unset)")) +
         (spelling.gnumakeflags ? " GNUMAKEFLAGS='" + *spelling.gnumakeflags + "'" : "");
}

TEST(MakeFlags, OnlyWhatChangesSchedulingOrMessagesIsBuiltIntoMakeflags) {
  for (const Spelling& spelling : kSpellings) {
    EXPECT_EQ(makeflagsForBuild(spelling.gnumakeflags, spelling.makeflags), spelling.built) << named(spelling);
  }
  // make's debugging messages, which would flood the probe below.
  EXPECT_EQ(makeflagsForBuild(std::nullopt, "-d --debug=basic,jobs"), "-d --debug=basic,jobs");
  EXPECT_EQ(makeflagsForBuild(std::nullopt, "--debug=q"), std::nullopt);  // make stops at it
}

TEST(MakeFlags, TheRealMakeReadsOnlyWhatWasBuilt) {
  if (!testing::onPath("make")) MISSING_REAL_PART("GNU make");
  // Each of these, had it reached make, shows: a failed step ignored (-i),
  // the recipe's X overridden (-e, --eval, a command-line variable), no
  // step run (-n, -q, -t), or a command run by an expansion (SIDE).
  const testing::TempDir root("make-flags-test");
  const std::string directory = root.path();
  testing::writeFile(directory + "/Makefile",
                     "X = recipe\n"
                     "all:\n"
                     "\t@echo 'flags=$(filter-out --jobserver-auth=%,$(MAKEFLAGS)) X=$(X)'\n"
                     "\t@false\n"
                     "\t@echo 'after the failed step'\n");
  testing::writeFile(directory + "/EVIL.mk", "override X = evil\n");
  for (const Spelling& spelling : kSpellings) {
    testing::RunOptions run;
    run.directory = directory;
    run.environment["MAKEFLAGS"] = makeflagsForBuild(spelling.gnumakeflags, spelling.makeflags);
    run.environment["GNUMAKEFLAGS"] = std::nullopt;
    run.environment["MAKELEVEL"] = std::nullopt;
    run.timeoutSeconds = 60;
    const testing::RunResult result = testing::runProgram({"make"}, run);
    EXPECT_EQ(result.status, 2) << named(spelling) << "\n" << result.out << result.err;
    std::string reported;  // --trace writes lines of its own before it
    for (const std::string& line : testing::lines(result.out)) {
      if (line.starts_with("flags=")) reported = line;
    }
    EXPECT_EQ(reported, "flags=" + spelling.makeReads + " X=recipe") << named(spelling) << "\n"
                                                                     << result.out << result.err;
    EXPECT_EQ(result.out.find("after the failed step"), std::string::npos) << named(spelling);
    EXPECT_FALSE(testing::pathExists(directory + "/SIDE")) << named(spelling);
  }
}

TEST(MakeFlags, EveryOptionIsReadUnderEachOfItsNamesAndItsLetter) {
  // A passing option passes under every spelling make takes; a dropped one
  // under none.
  for (const MakeOption& option : makeOptions()) {
    std::set<std::string> spellings;
    for (std::string_view name : text::fields(option.names)) spellings.insert("--" + std::string(name));
    if (option.letter != '\0') spellings.insert(std::string("-") + option.letter);
    std::string argument;
    if (option.argument == MakeArgument::required || option.letter == 'j') argument = "2";
    if (option.passesAs == "--jobserver-auth") argument = "3,4";
    for (const std::string& spelling : spellings) {
      const std::string word = spelling + (argument.empty() ? "" : (spelling.starts_with("--") ? "=" : "") + argument);
      const std::optional<std::string> built = makeflagsForBuild(std::nullopt, word);
      if (option.passesAs.empty() || option.cancels) {
        EXPECT_EQ(built, std::nullopt) << word;
      } else {
        ASSERT_TRUE(built.has_value()) << word;
        EXPECT_TRUE(built->starts_with(option.passesAs)) << word << " -> " << *built;
      }
    }
  }
}

}  // namespace
}  // namespace tarvane
