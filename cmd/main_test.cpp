/*
 * Runs the whole front end in process, from the command line words to the exit status, with the
 * services replaced. A Recorder supplies the answers and notes what was asked of it; runMain
 * passes its services to realMain and collects both streams and the status. The tests then compare
 * the record that reached the run, the number of lookups, and the text and status given back.
 * Where the refusal belongs to the run itself, the recorder hands over to the real Generator::Run.
 */
#include "cmd/main.h"

#include "platform/files/files.h"
#include "testsupport/skip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvane {
namespace {

// Services that answer from fields and record what the front end asked.
struct Recorder {
  std::string directory = "/home/me/proj";
  Error directoryError;
  std::string account = "builder";
  Error accountError;
  Error runResult;
  Error templatesResult;
  bool realRun = false;  // the run is Generator::Run itself

  int directoryCalls = 0;
  int accountCalls = 0;
  // Empty until the run is called, so the tests assert that it is set before they read through it.
  std::optional<Generator> ran;
  std::vector<std::string> ranWithTemplates;  // the names of the set the run got
  int runCalls = 0;

  // The lambdas hold a pointer to this recorder, so it must outlive the services made here;
  // runMain takes it by reference for the same reason, and so that the counts reach the test.
  Services services() {
    Services s;
    s.buildTemplates = [this](TemplateSet* templates) {
      tmpl::Template probe;
      EXPECT_TRUE(tmpl::Template::parse("probe.tmpl", "{{.Name}}", &probe).ok());
      templates->push_back(std::move(probe));
      // The probe is in the set even when an error is returned, so the caller has to go by the
      // error and not by whether the set is empty.
      return templatesResult;
    };
    s.currentDirectory = [this](std::string* out) {
      ++directoryCalls;
      *out = directory;
      // The call is counted and the value written even when an error is returned; a test can thus
      // tell a lookup that failed from one that was never made.
      return directoryError;
    };
    s.accountName = [this](std::string* out) {
      ++accountCalls;
      *out = account;
      return accountError;
    };
    s.run = [this](const Generator& generator, const TemplateSet& templates) {
      ++runCalls;
      // Kept before the outcome is decided, so a record that the real run refuses can still be
      // examined.
      ran = generator;
      for (const tmpl::Template& t : templates) ranWithTemplates.push_back(t.name());
      // With realRun set, runResult is ignored and the status comes from Generator::Run on the
      // same record and templates.
      return realRun ? generator.Run(templates) : runResult;
    };
    return s;
  }
};

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

// Each call is one complete run of the program with fresh streams; only the recorder carries state
// from one call to the next.
Outcome runMain(Recorder& recorder, std::vector<std::string> args) {
  // realMain expects the program's name as the first word, as in argv, so the tests can list the
  // options alone.
  args.insert(args.begin(), "tarvane");
  std::ostringstream out;
  std::ostringstream err;
  const int status = realMain(args, out, err, recorder.services());
  return {out.str(), err.str(), status};
}

// A std::string, so that the tests can join it to literals with +, which two character pointers do
// not allow.
std::string host() { return moduleHost; }

// Chooses between the expectations for the two path forms at run time, by the separator the
// program itself uses.
bool windowsPaths() { return files::separator() == '\\'; }

const TextList defaultTargets = TextList::of({"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"});

TEST(Generate, FillsTheRecordAndItsDefaults) {
  Recorder recorder;
  // The default output is built from this directory, so it has to be an absolute path in the
  // host's own form.
  if (windowsPaths()) recorder.directory = "C:\\home\\me\\proj";
  const Outcome got = runMain(recorder, {"--name", "hello", "--image", "alpine:3", "--embed"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
  ASSERT_TRUE(recorder.ran);
  const Generator& g = *recorder.ran;
  EXPECT_EQ(g.Name, "hello");
  EXPECT_EQ(g.Image, "alpine:3");
  EXPECT_TRUE(g.Embed);
  EXPECT_EQ(g.Output, windowsPaths() ? "C:/home/me/proj/dist" : "/home/me/proj/dist");
  EXPECT_EQ(g.Module, host() + "/builder/hello");
  EXPECT_EQ(g.Targets, defaultTargets);
  EXPECT_EQ(g.Workdir, "");
  // Absent, not merely empty: the list options tell "never given" apart from "given with an empty
  // value".
  EXPECT_FALSE(g.Env.present());
  EXPECT_FALSE(g.Volumes.present());
  EXPECT_EQ(recorder.directoryCalls, 1);
  EXPECT_EQ(recorder.accountCalls, 1);
  EXPECT_EQ(recorder.runCalls, 1);
}

// Values that a shell, docker or go might object to reach the run untouched, because the front end
// does not judge them; the recorder's run accepts anything.
TEST(Generate, PassesValuesThroughUnchanged) {
  Recorder recorder;
  const Outcome got =
      runMain(recorder, {"--name", "a \"b\\c", "--image", "reg:5000/x y", "-w", "C:\\data", "-e", "A", "-e", "B,C",
                         "-v", "/a:/b", "-v", "", "--module", "example/tool", "-t", "linux/amd64,darwin/arm64"});
  ASSERT_EQ(got.status, 0) << got.err;
  ASSERT_TRUE(recorder.ran);
  const Generator& g = *recorder.ran;
  EXPECT_EQ(g.Name, "a \"b\\c");
  EXPECT_EQ(g.Image, "reg:5000/x y");
  EXPECT_EQ(g.Workdir, "C:\\data");
  // Repeating the option adds an element and a comma does not split one, so "A" and "B,C" make two
  // elements and not three.
  EXPECT_EQ(g.Env, TextList::of({"A", "B,C"}));
  // An empty value is kept as an element of its own.
  EXPECT_EQ(g.Volumes, TextList::of({"/a:/b", ""}));
  EXPECT_EQ(g.Module, "example/tool");
  EXPECT_EQ(g.Targets, TextList::of({"linux/amd64,darwin/arm64"}));
  EXPECT_FALSE(g.Embed);
  // A given module path needs no account name.
  EXPECT_EQ(recorder.accountCalls, 0);
}

// A run's output directory, as given and as resolved from the working
// directory, and how often the working directory was asked for.
struct OutputCase {
  std::vector<std::string> options;
  std::string directory;
  std::string want;
  int directoryCalls;
};

// Runs each case with its own recorder, so the counts start from zero. A failed ASSERT leaves this
// function only, which skips the remaining cases but does not stop the calling test.
void expectOutputs(const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    Recorder recorder;
    recorder.directory = c.directory;
    std::vector<std::string> args = {"--name", "n", "--image", "i"};
    // The required options come first and the case's own follow, so an empty list tests the
    // default.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome got = runMain(recorder, args);
    ASSERT_EQ(got.status, 0) << got.err;
    ASSERT_TRUE(recorder.ran);
    EXPECT_EQ(recorder.ran->Output, c.want) << c.want;
    EXPECT_EQ(recorder.directoryCalls, c.directoryCalls) << c.want;
  }
}

// An empty --output counts as not given. An absolute one is kept to the letter, double slash
// included, and needs no lookup. A relative one is joined to the working directory and tidied:
// "../x/./y/" from /home/me/proj climbs to /home/me, adds x, drops the "." and the last slash, and
// gives /home/me/x/y.
TEST(Generate, OutputDefaultsAndResolution) {
  if (windowsPaths()) SKIP_NOT_FOR_THIS_HOST("POSIX paths");
  expectOutputs({
      {{}, "/home/me/proj", "/home/me/proj/dist", 1},
      {{"--output="}, "/home/me/proj", "/home/me/proj/dist", 1},
      {{}, "/", "/dist", 1},
      {{}, "/home/me/proj/", "/home/me/proj/dist", 1},
      {{"--output", "/srv/out"}, "/home/me/proj", "/srv/out", 0},
      {{"--output", "/srv//out/"}, "/home/me/proj", "/srv//out/", 0},
      // Relative paths are resolved here, not in the scratch directory.
      {{"--output", "out/bin"}, "/home/me/proj", "/home/me/proj/out/bin", 1},
      {{"--output", "../x/./y/"}, "/home/me/proj", "/home/me/x/y", 1},
      {{"--output", "."}, "/home/me/proj", "/home/me/proj", 1},
  });
}

// Every result has forward slashes, whichever kind was typed. A path with a drive needs no lookup,
// while "/out/bin" has none and so asks for the working directory once, to take "C:" from it.
TEST(Generate, WindowsOutputInForwardSlashForm) {
  if (!windowsPaths()) SKIP_NOT_FOR_THIS_HOST("Windows paths");
  const std::string proj = "C:\\Users\\me\\proj";
  expectOutputs({
      {{}, proj, "C:/Users/me/proj/dist", 1},
      {{"--output", "C:\\out\\bin"}, proj, "C:/out/bin", 0},
      {{"--output", "D:/out/bin"}, proj, "D:/out/bin", 0},
      {{"--output", "out\\bin"}, proj, "C:/Users/me/proj/out/bin", 1},
      {{"--output", "out/bin"}, proj, "C:/Users/me/proj/out/bin", 1},
      {{"--output", "/out/bin"}, proj, "C:/out/bin", 1},  // rooted: the working directory's drive
  });
}

// Both kinds of slash in an account name become "-", so the account stays a single element of the
// path: "a/b\c" gives "a-b-c" and not three elements.
TEST(Generate, ModuleDefaultFromTheAccountName) {
  struct Case {
    std::string account;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"builder", "hello", "/builder/hello"},
      {"CORP\\builder", "hello", "/CORP-builder/hello"},
      {"a/b\\c", "x", "/a-b-c/x"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.account = c.account;
    const Outcome got = runMain(recorder, {"--name=" + c.name, "--image", "i"});
    ASSERT_EQ(got.status, 0) << got.err;
    ASSERT_TRUE(recorder.ran);
    EXPECT_EQ(recorder.ran->Module, host() + c.want);
  }
}

// "--target=" counts as given and yields a list of one empty string, unlike "--output=", which
// falls back to the default. Repeated targets keep the order they were typed in: "b", then "a",
// unsorted.
TEST(Generate, TargetsDefaultOnlyWhenNoneGiven) {
  struct Case {
    std::vector<std::string> options;
    TextList want;
  };
  const Case cases[] = {
      {{}, defaultTargets},
      {{"-t", "linux/arm64"}, TextList::of({"linux/arm64"})},
      {{
           "--target=",
       },
       TextList::of({""})},
      {{"-t", "b", "-t", "a"}, TextList::of({"b", "a"})},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    std::vector<std::string> args = {"--name", "n", "--image", "i"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runMain(recorder, args).status, 0);
    ASSERT_TRUE(recorder.ran);
    EXPECT_EQ(recorder.ran->Targets, c.want);
  }
}

// The message names the option that makes the failed lookup unnecessary, then gives the cause. The
// status is 1 and the run is not reached.
TEST(Generate, LookupFailuresStopBeforeTheRun) {
  {
    Recorder recorder;
    recorder.accountError = Error::failure("user: unknown userid 4242");
    const Outcome got = runMain(recorder, {"--name", "n", "--image", "i"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err,
              "cannot find the current user's account name for the default module path (give --module): "
              "user: unknown userid 4242\n");
    EXPECT_EQ(recorder.runCalls, 0);
  }
  {
    Recorder recorder;
    recorder.directoryError = Error::failure("getwd: No such file or directory");
    const Outcome got = runMain(recorder, {"--name", "n", "--image", "i"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "cannot find the current working directory for the output directory (give --output as an "
              "absolute path): getwd: No such file or directory\n");
    // The directory is looked up before the account, so when it fails the account is not asked
    // for.
    EXPECT_EQ(recorder.accountCalls, 0);
    EXPECT_EQ(recorder.runCalls, 0);
  }
  {
    // An absolute output directory does not need the working directory.
    Recorder recorder;
    // The error is armed but must not show: were the directory looked up in spite of the absolute
    // path, the status would be 1.
    recorder.directoryError = Error::failure("getwd: No such file or directory");
    const Outcome got =
        runMain(recorder, {"--name", "n", "--image", "i", "--output", windowsPaths() ? "C:/srv/out" : "/srv/out"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(recorder.runCalls, 1);
  }
}

// make's status on the built program is
// CommandLine.BuildToolStatusBecomesTheExitStatus; here what a POSIX make
// cannot give: a status above 255, as a Windows one may, passed whole
// through `generate`.
TEST(Main, RunOutcomeBecomesTheExitStatus) {
  struct Case {
    Error result;
    std::string err;
    int status;
  };
  // A child's status becomes the program's own and is printed, the large one in hex; any other
  // failure gives 1. Cut to its low eight bits, 0x10000 would be 0 and pass for success.
  const Case cases[] = {
      {Error(), "", 0},
      {Error::childExit(2), "exit status 2\n", 2},
      {Error::childExit(0x10000), "exit status 0x10000\n", 0x10000},
      {Error::failure("mkdir /srv/out: permission denied"), "mkdir /srv/out: permission denied\n", 1},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.runResult = c.result;
    const Outcome got = runMain(recorder, {"--name", "n", "--image", "i"});
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status) << c.err;
  }
}

TEST(Main, RefusedCommandLineCallsNothing) {
  // The screens themselves are checked against the stored copies end to end
  // (tests/cli_test.cpp); here each line is its own help screen, message
  // and status, and nothing of the run is asked for.
  Recorder helpRecorder;
  const std::string help = runMain(helpRecorder, {"--help"}).out;
  // The cases below compare against this captured screen, so its beginning is pinned first;
  // otherwise an empty screen would match itself.
  ASSERT_EQ(help.rfind("NAME:\n   tarvane - create an executable from a docker image\n", 0), 0u) << help;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // The help screen goes to standard output and the error to standard error, so each case checks
  // both. A request for help ends in 0, also as the word "help" after valid options; a missing
  // option, an unknown one, or -e mixed with --env ends in 1.
  const Case cases[] = {
      {{}, help, "Required flags \"name, image\" not set\n", 1},
      {{"--name", "n"}, help, "Required flag \"image\" not set\n", 1},
      {{"--help"}, help, "", 0},
      {{"--bogus"},
       "Incorrect Usage. flag provided but not defined: -bogus\n\n" + help,
       "flag provided but not defined: -bogus\n",
       1},
      {{"--name", "n", "--image", "i", "help"}, help, "", 0},
      {{"--env", "A", "-e", "B", "--name", "n", "--image", "i"},
       "Cannot use two forms of the same flag: e env\n" + help,
       "Cannot use two forms of the same flag: e env\n",
       1},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    const Outcome got = runMain(recorder, c.args);
    // Names the failing case by its words, each in brackets so that empty words and spaces can be
    // seen.
    std::string line = "args:";
    for (const std::string& arg : c.args) line += " [" + arg + "]";
    EXPECT_EQ(got.status, c.status) << line;
    EXPECT_EQ(got.out, c.out) << line;
    EXPECT_EQ(got.err, c.err) << line;
    // No counter goes below zero, so a sum of 0 means that each is 0. Building the templates is
    // not counted, as it happens before the words are read.
    EXPECT_EQ(recorder.directoryCalls + recorder.accountCalls + recorder.runCalls, 0) << line;
  }
}

// The set built before the command line is read is the one the run renders
// from: nothing else supplies templates.
TEST(Main, TheTemplateSetBuiltAtStartIsHandedToTheRun) {
  Recorder recorder;
  Outcome outcome = runMain(recorder, {"--name", "hello", "--image", "alpine:3"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The probe's name can only have come from buildTemplates, and the exact list also rules out
  // additions.
  EXPECT_EQ(recorder.ranWithTemplates, std::vector<std::string>{"probe.tmpl"});
}

TEST(Main, BrokenTemplateSetPanicsBeforeParsing) {
  Recorder recorder;
  recorder.templatesResult = Error::failure("template: Makefile.tmpl:3: unexpected EOF");
  // With a good set --help ends in 0, so status 2 and an empty standard output show that the words
  // were never acted on.
  const Outcome got = runMain(recorder, {"--help"});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.rfind("panic: template: Makefile.tmpl:3: unexpected EOF\n\n", 0), 0u) << got.err;
  // Some explanation must follow the panic line; its wording is left open.
  EXPECT_GT(got.err.size(), std::string("panic: template: Makefile.tmpl:3: unexpected EOF\n\n").size());
  EXPECT_EQ(recorder.runCalls, 0);
}

// The refusal is made inside Generator::Run, hence realRun; the front end only fills in the path
// and marks it as a default.
TEST(Generate, ADefaultModulePathThatGoWouldRefuseAsksForModule) {
  struct Case {
    std::string account;
    std::string name;
    std::string want;
  };
  const std::string tail = ", made from the account name and --name, is not a Go module path: ";
  // Each name or account spoils the path in its own way. In "CORP\John Smith" the backslash turns
  // into "-", but the space stays and is refused; "v1" and "-h" are refused as the last element of
  // the path.
  const Case cases[] = {
      // The name made the default module path end in "/"; the name itself is
      // refused first.
      {"builder", "", "--name \"\" cannot be used: the launchers would be named \"-OS-ARCH\""},
      {"builder", "caf\xc3\xa9",
       "the default module path \"" + host() + "/builder/caf\xc3\xa9\"" + tail +
           "invalid char '\xc3\xa9'; give one with --module"},
      {"CORP\\John Smith", "hello",
       "the default module path \"" + host() + "/CORP-John Smith/hello\"" + tail +
           "invalid char ' '; give one with --module"},
      {"builder", "v1",
       "the default module path \"" + host() + "/builder/v1\"" + tail +
           "major version suffixes must be in the form of /vN and are only allowed for v2 or later; give one with "
           "--module"},
      {"builder", "-h",
       "the default module path \"" + host() + "/builder/-h\"" + tail +
           "go build takes no package whose last path element begins with '-' (invalid input directory name "
           "\"-h\"); give one with --module"},
  };
  for (const Case& c : cases) {
    // The run refuses it with the values given, before anything is created.
    Recorder recorder;
    recorder.account = c.account;
    // Nothing creates this directory beforehand, so its absence after the run shows that the
    // refusal came before any output was made.
    recorder.directory = ::testing::TempDir() + "tarvane-default-module";
    recorder.realRun = true;
    // The name is joined to its option with "=", which keeps an empty name or "-h" from standing
    // as a word of its own.
    const Outcome got = runMain(recorder, {"--name=" + c.name, "--image", "i"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.want + "\n");
    ASSERT_TRUE(recorder.ran);
    // This mark is what lets the run word its message for a path the user never typed.
    EXPECT_TRUE(recorder.ran->moduleIsDefault);
    EXPECT_FALSE(std::filesystem::exists(recorder.directory)) << "the run created its output directory";
    // With --module given, the account is not looked up and nothing is refused.
    Recorder given;
    given.account = c.account;
    // realRun is left false here, so the run is the recorder's and succeeds; the point is that the
    // same account and name pass the front end without a lookup.
    EXPECT_EQ(runMain(given, {"--name=" + c.name, "--image", "i", "--module", "example.com/m"}).status, 0);
    EXPECT_EQ(given.accountCalls, 0);
  }
}

// A name that is itself refused is named as the fault, not the default
// module path made from it.
TEST(Generate, ANameThatIsRefusedComesBeforeTheDefaultModulePathMadeFromIt) {
  Recorder recorder;
  recorder.directory = ::testing::TempDir() + "tarvane-refused-name";
  recorder.realRun = true;
  // The character is one that the host in question refuses in a name. Neither is allowed in a Go
  // module path, so the default path is at fault as well and the order of the two checks decides
  // the message.
  const std::string name = windowsPaths() ? "a?b" : "a;b";
  const Outcome got = runMain(recorder, {"--name", name, "--image", "i"});
  EXPECT_EQ(got.status, 1);
  // Only the beginning is compared, since the reason after it differs between hosts.
  EXPECT_TRUE(got.err.starts_with("--name \"" + name + "\" cannot be used: ")) << got.err;
  EXPECT_FALSE(std::filesystem::exists(recorder.directory)) << "the run created its output directory";
}

}  // namespace
}  // namespace tarvane
