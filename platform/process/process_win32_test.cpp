/*
 * Runs real child processes and real files through run(), lookPath() and lookupEnvironment(). Each
 * ProcessTest case gets a scratch directory, and ARGV_RECORDER_OUT tells the recorder program
 * where in it to write what it was given; recorded() parses that file so that a test can compare
 * it with what it passed in. Further variables set the recorder's exit status and how much it
 * prints. Environment and working directory belong to the whole test process, so changes go
 * through an EnvironmentGuard or are undone by hand.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/win32.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "testsupport/skip.h"
#include "testsupport/windows_testsupport.h"

namespace tarvane::process {
namespace {

using testing::besideThisProgram;
using testing::EnvironmentGuard;
using testing::readFile;

// Empty parts are kept, so there is one part more than there are separators: "a;;b" gives "a", ""
// and "b", and an empty text gives one empty part. Dropping them would lose the empty words that
// recorded() has to report.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// A scratch directory and the recorder program that sits beside this test.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without its
    // directory.
    ASSERT_TRUE(files::makeTemporaryDirectory("process-test", &directory_).ok());
    recorder_ = besideThisProgram("argv_recorder.exe");
    // This has to follow the line that fills directory_, since record() builds its path from it.
    environment_.set("ARGV_RECORDER_OUT", record());
  }
  void TearDown() override { EXPECT_TRUE(files::removeAll(directory_).ok()); }

  std::string record() const { return directory_ + "\\record"; }

  struct Recorded {
    std::vector<std::string> runtimeWords;
    std::vector<std::string> wideWords;
    std::string directory;
    std::string input;
  };

  Recorded recorded() const {
    std::vector<std::string> sections = split(readFile(record()), '\1');
    Recorded result;
    // Anything but exactly four sections gives an empty result. The tests assert the number of
    // words before they index, so a broken record fails there instead of reading past the end.
    if (sections.size() != 4) return result;
    result.runtimeWords = split(sections[0], '\0');
    // Each word ends in a NUL, so split finds one empty part after the last word: "a\0b\0" gives
    // "a", "b" and "". Taking off just that one keeps a last word that is itself empty.
    result.runtimeWords.pop_back();
    result.wideWords = split(sections[1], '\0');
    result.wideWords.pop_back();
    result.directory = sections[2];
    result.input = sections[3];
    return result;
  }

  std::string directory_;
  std::string recorder_;
  EnvironmentGuard environment_;
};

// Every word reaches the child as it was, through the C runtime's parser
// and through CommandLineToArgvW alike.
TEST_F(ProcessTest, WordsReachTheChildUnchanged) {
  // Windows passes one string, so each word must be quoted to come apart again. The empty word
  // vanishes without quotes, and backslashes count as escapes only before a quote: the two at the
  // end of "blank and trailing" must become four before the closing quote, while those inside a
  // path stay single.
  const std::vector<std::string> words = {
      "plain",
      "",
      "two words",
      "tab\there",
      "say \"hi\"",
      "\"",
      "\\",
      "a\\\\b",
      "a\\\"b",
      "trailing\\",
      "blank and trailing\\\\",
      "\\\\server\\share",
      "C:\\Program Files\\Go\\bin\\",
      "%PATH%",
      "a&b|c>d",
      "\"quoted at both ends\"",
  };
  Command command{{recorder_}, ""};
  command.argv.insert(command.argv.end(), words.begin(), words.end());
  Error error = run(command);
  ASSERT_TRUE(error.ok()) << error.text();
  Recorded got = recorded();
  // Both sizes are 17, the program and 16 words. They are asserted first because the loop indexes
  // by them.
  ASSERT_EQ(got.wideWords.size(), command.argv.size());
  ASSERT_EQ(got.runtimeWords.size(), command.argv.size());
  // Word 0 is the program's own name, which Windows parses by different rules, so the comparison
  // starts at 1.
  for (std::size_t i = 1; i < command.argv.size(); ++i) {
    EXPECT_EQ(got.wideWords[i], command.argv[i]) << "word " << i;
    EXPECT_EQ(got.runtimeWords[i], command.argv[i]) << "word " << i;
  }
}

TEST_F(ProcessTest, NonAsciiWordsSurviveTheWideCommandLine) {
  // The last word starts with U+1F4E6, which takes a surrogate pair in UTF-16. Only the wide words
  // are compared, as the narrow ones depend on the code page.
  Command command{{recorder_, "grüße", "日本 語", "\xF0\x9F\x93\xA6 \"box\""}, ""};
  ASSERT_TRUE(run(command).ok());
  Recorded got = recorded();
  ASSERT_EQ(got.wideWords.size(), 4u);
  EXPECT_EQ(got.wideWords[1], "grüße");
  EXPECT_EQ(got.wideWords[2], "日本 語");
  EXPECT_EQ(got.wideWords[3], "\xF0\x9F\x93\xA6 \"box\"");
}

TEST_F(ProcessTest, RunsInTheDirectoryWithNullInput) {
  std::string work = directory_ + "\\work dir";
  ASSERT_TRUE(files::makeDirectories(work, 0755).ok());
  ASSERT_TRUE(run(Command{{recorder_}, work}).ok());
  Recorded got = recorded();
  EXPECT_EQ(got.directory, work);
  EXPECT_EQ(got.input, "eof");
}

TEST_F(ProcessTest, MissingDirectoryIsAChdirFailure) {
  Error error = run(Command{{recorder_}, directory_ + "\\missing"});
  EXPECT_EQ(error.text(), "chdir " + directory_ + "\\missing: " + win32::systemMessage(ERROR_FILE_NOT_FOUND));
  // No child ran, so the status is absent, which is not the same as a status of 0.
  EXPECT_FALSE(error.exitStatus());
}

// The full 32 bits of the exit code come back, in the form the user sees.
TEST_F(ProcessTest, ExitStatusIsCarriedThrough) {
  struct Case {
    const char* status;
    std::uint32_t want;
    const char* text;
  };
  // The text turns from decimal to hexadecimal between 65535 and 65536, so both sides of that step
  // are listed.
  const Case cases[] = {
      {"3", 3, "exit status 3"},
      {"255", 255, "exit status 255"},
      {"65535", 65535, "exit status 65535"},
      {"65536", 65536, "exit status 0x10000"},
      {"0xC0000005", 0xC0000005u, "exit status 0xc0000005"},
  };
  for (const Case& c : cases) {
    environment_.set("ARGV_RECORDER_STATUS", c.status);
    Error error = run(Command{{recorder_}, ""});
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(error.exitStatus(), std::optional<std::uint32_t>(c.want)) << c.status;
  }
  environment_.set("ARGV_RECORDER_STATUS", "0");
  EXPECT_TRUE(run(Command{{recorder_}, ""}).ok());
}

// The child's standard output, when asked for: all of it, also more than the
// pipe holds, up to kMostOutput; what follows is read and dropped.
TEST_F(ProcessTest, StandardOutputIsCollectedWhenAskedUpToItsBound) {
  for (std::size_t size : {std::size_t{0}, std::size_t{17}, std::size_t{300000}, kMostOutput + 70000}) {
    environment_.set("ARGV_RECORDER_PRINT", std::to_string(size));
    std::string output;
    Command command{{recorder_}, ""};
    command.output = &output;
    ASSERT_TRUE(run(command).ok()) << size;
    // For the last size the expected text is kMostOutput long: the 70000 bytes beyond it are gone,
    // yet run still succeeds.
    EXPECT_EQ(output, std::string(std::min(size, kMostOutput), 'x')) << size;
  }
}

TEST_F(ProcessTest, ProgramNotFound) {
  // With only the scratch directory on PATH, the result does not depend on what the machine has
  // installed.
  environment_.set("PATH", directory_);
  Error error = run(Command{{"tarvane-no-such-program", "x"}, ""});
  EXPECT_EQ(error.text(), "exec: \"tarvane-no-such-program\": executable file not found in %PATH%");
  EXPECT_FALSE(error.exitStatus());
  // A name that holds a path is not looked for on PATH, hence the different message.
  error = run(Command{{directory_ + "\\absent"}, ""});
  EXPECT_EQ(error.text(), "exec: \"" + directory_ + "\\absent\": file does not exist");
}

// PATH and PATHEXT decide; the working directory is not searched, so a
// program dropped there cannot stand in for one on the search path.
TEST_F(ProcessTest, LookPathFollowsPathAndPathext) {
  std::string bin = directory_ + "\\bin dir";
  std::string here = directory_ + "\\here";
  ASSERT_TRUE(files::makeDirectories(bin, 0755).ok());
  ASSERT_TRUE(files::makeDirectories(here + "\\tool.exe", 0755).ok());  // a directory, never a program
  for (const std::string& file : {bin + "\\tool.exe", bin + "\\script.CMD", here + "\\planted.exe"}) {
    files::OutputFile out;
    ASSERT_TRUE(out.create(file).ok());
  }
  // The first entry holds a directory named tool.exe, which the search must pass over. The second
  // is in quotes, which have to come off before the path is used.
  environment_.set("PATH", here + ";\"" + bin + "\";relative");
  environment_.set("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  EXPECT_EQ(lookPath("tool"), std::optional<std::string>(bin + "\\tool.exe"));
  EXPECT_EQ(lookPath("tool.exe"), std::optional<std::string>(bin + "\\tool.exe"));
  // The extension is added as PATHEXT gives it, in lower case; the file
  // system does not mind the case.
  EXPECT_EQ(lookPath("script"), std::optional<std::string>(bin + "\\script.cmd"));
  EXPECT_EQ(lookPath(bin + "\\tool"), std::optional<std::string>(bin + "\\tool.exe"));
  // script.CMD is still there; without .CMD in PATHEXT it no longer counts as a program.
  environment_.set("PATHEXT", ".EXE");
  EXPECT_FALSE(lookPath("script"));

  // The working directory is put back at the end, because Windows would not let TearDown remove a
  // directory that is still current. The EXPECT checks in between do not return early, so that
  // line is reached.
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ::SetCurrentDirectoryW(win32::widen(here).c_str());
  environment_.set("PATH", bin);
  EXPECT_FALSE(lookPath("planted"));
  // An empty PATH must not be taken to mean the working directory, where planted.exe lies.
  environment_.set("PATH", "");
  EXPECT_FALSE(lookPath("planted"));
  ::SetCurrentDirectoryW(saved);
}

TEST(LookupEnvironment, TellsUnsetFromEmpty) {
  EnvironmentGuard environment;
  environment.set("TARVANE_TEST_VARIABLE", std::nullopt);
  EXPECT_FALSE(lookupEnvironment("TARVANE_TEST_VARIABLE"));
  environment.set("TARVANE_TEST_VARIABLE", "");
  EXPECT_EQ(lookupEnvironment("TARVANE_TEST_VARIABLE"), std::optional<std::string>(""));
  // A long value with a non-ASCII end: 1001 UTF-16 units but 1002 bytes of UTF-8, so the two
  // lengths cannot be mixed up.
  environment.set("TARVANE_TEST_VARIABLE", std::string(1000, 'x') + "ü");
  EXPECT_EQ(lookupEnvironment("TARVANE_TEST_VARIABLE"), std::string(1000, 'x') + "ü");
}

}  // namespace
}  // namespace tarvane::process

namespace tarvane::process {
namespace {

// The command's variables reach the child in place of the program's own of
// the same name, whatever its case, and the rest is passed on.
TEST_F(ProcessTest, CommandVariablesReplaceTheProgramsOwn) {
  environment_.set("Tarvane_Probe_Kept", "kept");
  environment_.set("Tarvane_Probe_Replaced", "old");
  // Given a prefix, cmd's set lists the variables whose names begin with it in any case, so both
  // spellings would show up.
  Command command{{"cmd", "/c", "set TARVANE_PROBE_>" + record()}, ""};
  command.environment = {{"TARVANE_PROBE_REPLACED", "new"}, {"TARVANE_PROBE_ADDED", "added"}};
  ASSERT_TRUE(run(command).ok());
  std::string listed = readFile(record());
  std::erase(listed, '\r');
  std::vector<std::string> lines = split(listed, '\n');
  std::sort(lines.begin(), lines.end());
  // The whole list is compared, so a leftover "old" entry would fail too. The empty line comes
  // from the final line break, and capitals sort before small letters, which puts
  // Tarvane_Probe_Kept last.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "TARVANE_PROBE_ADDED=added", "TARVANE_PROBE_REPLACED=new",
                                             "Tarvane_Probe_Kept=kept"}));
}

}  // namespace
}  // namespace tarvane::process
