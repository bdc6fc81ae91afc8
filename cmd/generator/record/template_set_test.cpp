/*
 * Checks the templates in three ways: the carried bytes against the source tree, the renderings
 * against stored texts, and a rendered project by really building it. Most rendering tests start
 * from record(), change the fields they are about and pass the result to render, which finds a
 * template by name in the shared templates_ and fills it from templateData. The text then goes to
 * expectGolden, or through renderInto to a temporary directory in which make runs. SetUpTestSuite
 * has to fill templates_ before anything is rendered. Tests that index embeddedTemplates() rely on
 * the byte order that other tests pin.
 */
#include "cmd/generator/record/template_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "testsupport/go_env.h"
#include "testsupport/skip.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::readFile;
using testing::runProgram;
using testing::RunResult;
using testing::TempDir;

// The build test's list of expected launchers follows from these four, so a change here needs the
// same change there and in the golden files.
const std::vector<std::string> kDefaultTargets = {"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"};

// Compares a rendering with its golden file in cmd/generator/record/testdata/,
// kept byte for byte. TARVANE_UPDATE_GOLDEN=1 writes the renderings there
// instead; review the change with `git diff` before committing it. Under CI
// (CI=true) an update compares nothing and fails, so that a variable left set
// in a CI run cannot pass every golden test.
void expectGolden(const std::string& rendered, const std::string& golden) {
  const std::string path = testing::sourceDirectory() + "/cmd/generator/record/testdata/" + golden;
  // Only the exact text "1" switches to writing; with "0", "true" or an empty value the comparison
  // still runs.
  if (const char* update = std::getenv("TARVANE_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    if (testing::underCi()) {
      ADD_FAILURE() << "TARVANE_UPDATE_GOLDEN=1 under CI=true: " << golden << " is neither updated nor compared";
      return;
    }
    testing::writeFile(path, rendered);
    return;
  }
  EXPECT_EQ(rendered, readFile(path)) << "the rendering differs from " << path;
}

class TemplateSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(buildTemplateSet(embeddedTemplates(), &templates_).ok()); }

  // An unknown name throws instead of returning something empty, so a misspelt or renamed template
  // ends the test with its name in the message.
  static const tmpl::Template& named(const std::string& name) {
    for (const tmpl::Template& t : templates_) {
      if (t.name() == name) return t;
    }
    throw std::runtime_error("no template " + name);
  }

  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value. After
  // a failed execution the caller therefore still gets whatever was written up to that point.
  static std::string render(const std::string& name, const Generator& g) {
    tmpl::StringWriter out;
    Error error = named(name).execute(out, templateData(g));
    EXPECT_TRUE(error.ok()) << error.text();
    return out.text;
  }

  // Workdir, Env, Volumes and Embed keep their initial values: empty, absent, absent and false.
  // The image has a tag, so savedImageOf adds no ":latest" to it and the recipe's save command
  // names alpine:3 exactly.
  static Generator record() {
    Generator g;
    g.Name = "hello";
    g.Output = "C:/work/dist";
    g.Module = "github.com/CORP-builder/hello";
    g.Image = "alpine:3";
    g.Targets = TextList::of(kDefaultTargets);
    return g;
  }

  static TemplateSet templates_;
};

TemplateSet TemplateSetTest::templates_;

TEST_F(TemplateSetTest, HoldsExactlyTheThreeTemplatesInByteOrder) {
  std::vector<std::string> names;
  for (const tmpl::Template& t : templates_) names.push_back(t.name());
  // Byte order puts 'M' (0x4D) before 'm' (0x6D). An order that ignored case would put
  // main.go.tmpl first, since 'i' comes before 'k'.
  EXPECT_EQ(names, (std::vector<std::string>{"Makefile.tmpl", "main.go.tmpl", "shim.go"}));
}

TEST_F(TemplateSetTest, CarriesTheTemplateFilesByteForByte) {
  const std::vector<EmbeddedTemplate>& entries = embeddedTemplates();
  // An ASSERT, since the loop and the lines after it index the entries 0 to 2.
  ASSERT_EQ(entries.size(), 3u);
  const char* names[] = {"Makefile.tmpl", "main.go.tmpl", "shim.go"};
  for (std::size_t i = 0; i < 3; ++i) {
    const EmbeddedTemplate& entry = entries[i];
    EXPECT_EQ(entry.path, std::string("templates/") + names[i]);
    EXPECT_EQ(std::string(entry.bytes), readFile(testing::sourceDirectory() + "/cmd/templates/" + names[i]))
        << names[i];
    // CR LF throughout: no lone LF anywhere.
    for (std::size_t at = entry.bytes.find('\n'); at != std::string_view::npos; at = entry.bytes.find('\n', at + 1)) {
      // The test of at > 0 comes first, so a file that starts with a LF fails here without reading
      // the byte before its beginning.
      ASSERT_TRUE(at > 0 && entry.bytes[at - 1] == '\r') << names[i] << " has a lone LF at " << at;
    }
  }
  EXPECT_FALSE(entries[0].bytes.ends_with("\n"));
  EXPECT_FALSE(entries[1].bytes.ends_with("\n"));
  EXPECT_TRUE(entries[2].bytes.ends_with("}\r\n"));
}

TEST_F(TemplateSetTest, MakefileRendersLineByLine) {
  for (bool embed : {false, true}) {
    Generator g = record();
    g.Embed = embed;
    expectGolden(render("Makefile.tmpl", g), embed ? "Makefile.embedding.golden" : "Makefile.pulling.golden");
  }
  // Values are written verbatim, never read as template text; one target.
  Generator g = record();
  // Were the value read as template text, the name would come out as "my alpine:3 tool".
  g.Name = "my {{.Image}} tool";
  g.Output = "C:\\Users\\o'brien\\dist";
  g.Targets = TextList::of({"linux/arm/extra"});
  std::string rendered = render("Makefile.tmpl", g);
  expectGolden(rendered, "Makefile.verbatim-values.golden");
  // Each target is written with a space before it, which after "TARGETS = " gives two spaces. The
  // search pins that and the CR LF directly after the last target.
  EXPECT_NE(rendered.find("TARGETS =  linux/arm/extra\r\n"), std::string::npos);
}

TEST_F(TemplateSetTest, MainRendersBothVariantsAndEveryListForm) {
  // Absent lists and TextList::of({}) are separate cases because the record tells them apart.
  // Among the odd characters, \xff can never occur in UTF-8 and \xe2\x82 is a three-byte character
  // cut short, while \xc3\xa9 is a valid two-byte one, so both the broken and the valid form are
  // held by the golden file.
  struct Case {
    const char* what;
    bool embed;
    std::string image, workdir;
    TextList env, volumes;
    const char* golden;  // under testdata/: the four literals as they must read
  } cases[] = {
      {"absent lists, pulling", false, "alpine:3", "", TextList::absent(), TextList::absent(),
       "main.go.absent-lists-pulling.golden"},
      {"absent lists, embedding", true, "alpine:3", "/src", TextList::absent(), TextList::absent(),
       "main.go.absent-lists-embedding.golden"},
      {"empty and non-empty lists", true, "alpine:3", "/src", TextList::of({}), TextList::of({"/data:/data"}),
       "main.go.empty-and-non-empty-lists.golden"},
      {"odd characters", false, "reg/img\"x", "C:\\data",
       TextList::of({"A", "B=1", "Q=\"q\"", "P=C:\\tmp", "T=a\tb", "{{.Name}}", "X=\xff\xe2\x82", "U=caf\xc3\xa9"}),
       TextList::of({"C:\\d:/d"}), "main.go.odd-characters.golden"},
  };
  for (const Case& c : cases) {
    Generator g = record();
    g.Embed = c.embed;
    g.Image = c.image;
    g.Workdir = c.workdir;
    g.Env = c.env;
    g.Volumes = c.volumes;
    // Puts the case's description into any failure reported inside render or expectGolden, which
    // do not know which case is running.
    SCOPED_TRACE(c.what);
    expectGolden(render("main.go.tmpl", g), c.golden);
  }
}

TEST_F(TemplateSetTest, ShimRendersToItsStoredBytesWhateverTheRecord) {
  // Entry 2 is shim.go, the last of the three in byte order.
  const std::string stored(embeddedTemplates()[2].bytes);
  Generator odd = record();
  odd.Embed = true;
  // An unclosed "{{" would be a parse error if a value were ever read as template text.
  odd.Env = TextList::of({"{{"});
  for (const Generator& g : {record(), odd}) EXPECT_EQ(render("shim.go", g), stored);
}

TEST_F(TemplateSetTest, ShimIsLaidOutAsGofmtWouldLayItOut) {
  // The stored file has CR LF line ends, which gofmt would rewrite to LF. Without dropping the CRs
  // first, it would report the file as changed however well it is laid out.
  std::string lf;
  for (char c : embeddedTemplates()[2].bytes) {
    if (c != '\r') lf += c;
  }
  TempDir dir;
  testing::writeFile(dir / "shim.go", lf);
  // With -l, gofmt prints the path of a file it would change, so empty output is the pass. The
  // status is checked as well, since a file that does not parse also leaves standard output empty.
  RunResult result = runProgram({"gofmt", "-l", dir / "shim.go"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "") << "gofmt would change shim.go";
}

TEST(TemplateSetBuild, ParsesEveryFileInByteOrderByBaseName) {
  // Listed against byte order, 'b' (0x62) before 'B' (0x42), so the expected result needs the
  // sort. The names differ only in case and must stay two templates.
  const std::vector<EmbeddedTemplate> files = {
      {"t/b.tmpl", "b{{.Name}}"},
      {"t/B.tmpl", "B"},
  };
  TemplateSet set;
  ASSERT_TRUE(buildTemplateSet(files, &set).ok());
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].name(), "B.tmpl");
  EXPECT_EQ(set[1].name(), "b.tmpl");
}

TEST(TemplateSetBuild, FirstFailureEndsTheBuilding) {
  struct Case {
    const char* what;
    std::vector<EmbeddedTemplate> files;
    std::string wantPrefix;
    std::size_t builtBefore;
  } cases[] = {
      {"a text that does not parse",
       {{"t/a.tmpl", "ok"}, {"t/b.tmpl", "line\r\n{{if .Embed}}"}, {"t/c", "x"}},
       "template: b.tmpl:2: ",
       1},
      {"no file at all", {}, "template: no template files are carried in this program", 0},
  };
  for (const Case& c : cases) {
    TemplateSet set;
    Error error = buildTemplateSet(c.files, &set);
    ASSERT_TRUE(error.failed()) << c.what;
    // Only the beginning is compared: the template's name and line are fixed, the parser's wording
    // after them is not.
    EXPECT_EQ(error.text().substr(0, c.wantPrefix.size()), c.wantPrefix) << c.what << ": " << error.text();
    EXPECT_EQ(set.size(), c.builtBefore) << c.what;
  }
}

// The rendered project builds with the real make and Go toolchain, offline,
// for the four default targets in both variants; a failing image save stops
// the build before any launcher is written.
class RenderedProjectBuild : public TemplateSetTest {
 protected:
  static void renderInto(const std::string& dir, const Generator& g) {
    testing::writeFile(dir + "/Makefile", render("Makefile.tmpl", g));
    testing::writeFile(dir + "/main.go", render("main.go.tmpl", g));
    testing::writeFile(dir + "/shim.go", render("shim.go", g));
  }

  // The entries of `extra` are applied last, so a caller's value such as DOCKER replaces one of
  // the same name from the offline environment.
  static RunResult make(const std::string& dir, std::map<std::string, std::optional<std::string>> extra = {}) {
    testing::RunOptions options;
    options.directory = dir;
    options.environment = testing::goOfflineEnvironment();
    options.environment["OS"] = std::nullopt;
    for (auto& [name, value] : extra) options.environment[name] = value;
    return runProgram({"make"}, options);
  }
};

TEST_F(RenderedProjectBuild, BothVariantsCompileForTheDefaultTargets) {
  for (bool embed : {false, true}) {
    TempDir project, out;
    Generator g = record();
    g.Embed = embed;
    g.Output = out.path();
    g.Module = "example.com/builder/hello";
    // Odd characters must survive into a source that still compiles.
    g.Image = embed ? "alpine:3" : "C:\\images\\\"odd\"";
    g.Workdir = embed ? "/src" : "C:\\data";
    g.Env = embed ? TextList::absent() : TextList::of({"A", "Q=\"q\"\tC:\\tmp", "X=\xff", "{{.Name}}"});
    g.Volumes = embed ? TextList::of({}) : TextList::of({"/data:/data"});
    renderInto(project.path(), g);
    // The archive is in place before make runs, and DOCKER is `false`, a command that always
    // fails. An attempt to save the image would stop the build, so status 0 shows that the
    // existing archive was used.
    if (embed) testing::writeFile(project / "image.tar.gz", "not really an image");
    RunResult result = make(project.path(), {{"DOCKER", "false"}});
    ASSERT_EQ(result.status, 0) << "Embed " << embed << "\n" << result.out << result.err;
    // The whole listing is compared, so a missing launcher fails and so does a stray extra file.
    // Only the windows launcher has the .exe ending.
    EXPECT_EQ(testing::listDirectory(out.path()),
              (std::vector<std::string>{"hello-darwin-amd64", "hello-darwin-arm64", "hello-linux-amd64",
                                        "hello-windows-amd64.exe"}))
        << "Embed " << embed;
    EXPECT_NE(result.out.find("GOOS=windows GOARCH=amd64 go build -trimpath -buildvcs=false -o \"" + out.path() +
                              "/hello-windows-amd64.exe\""),
              std::string::npos)
        << result.out;
    // The embedding launcher carries the archive it was built with.
    if (embed) {
      EXPECT_NE(readFile(out / "hello-linux-amd64").find("not really an image"), std::string::npos);
    }
  }
}

TEST_F(RenderedProjectBuild, ImageSaveIsCompressedAndAFailedSaveStopsTheBuild) {
  TempDir tools;
  // Stand-ins for the Docker tool: one that writes an archive, one that
  // cannot save the image.
  testing::writeFile(tools / "saver", "#!/bin/sh\nprintf 'archive of %s' \"$2\"\n", 0755);
  struct Case {
    std::string docker;
    bool succeeds;
  } cases[] = {{tools / "saver", true}, {"false", false}};
  for (const Case& c : cases) {
    TempDir project, out;
    Generator g = record();
    g.Embed = true;
    g.Output = out.path();
    g.Module = "example.com/builder/hello";
    // The listing after a successful build expects the launcher of this one target.
    g.Targets = TextList::of({"linux/amd64"});
    renderInto(project.path(), g);
    RunResult result = make(project.path(), {{"DOCKER", c.docker}});
    // Holds for both cases, as make prints a command before running it: even the save that fails
    // appears in the output.
    EXPECT_NE(result.out.find("\"" + c.docker + "\" save alpine:3 > image.tar\n"), std::string::npos) << result.out;
    if (c.succeeds) {
      ASSERT_EQ(result.status, 0) << result.out << result.err;
      std::string archive = readFile(project / "image.tar.gz");
      // A gzip header has 10 fixed bytes; the flag and time checks read bytes 3 to 7 and need them
      // to exist.
      ASSERT_GE(archive.size(), 10u);
      // The same image gives the same archive: its header holds neither the
      // file's name (flag bit 3) nor a time stamp (bytes 4 to 7).
      EXPECT_EQ(archive[3] & 0x08, 0) << "the archive records a file name";
      EXPECT_EQ(archive.substr(4, 4), std::string(4, '\0')) << "the archive records a time";
      RunResult unpacked = runProgram({"gzip", "-dc", project / "image.tar.gz"});
      // The script prints its second argument, the word after "save", so the unpacked text proves
      // that the image's name reached the tool and that its output survived the compression.
      EXPECT_EQ(unpacked.out, "archive of alpine:3");
      EXPECT_EQ(testing::listDirectory(out.path()), (std::vector<std::string>{"hello-linux-amd64"}));
    } else {
      EXPECT_NE(result.status, 0) << result.out << result.err;
      // Saving and compressing are separate commands, so make sees the failed save and never
      // starts gzip. In a pipe the shell would report gzip's status, and the failure would go
      // unnoticed.
      EXPECT_EQ(result.out.find("gzip -n image.tar"), std::string::npos) << result.out;
      EXPECT_FALSE(testing::pathExists(project / "image.tar.gz"));
      EXPECT_TRUE(testing::listDirectory(out.path()).empty()) << "a launcher was built from a broken archive";
    }
  }
}

}  // namespace
}  // namespace tarvane
