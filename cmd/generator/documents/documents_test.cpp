// The documents' generated parts: found by their markers, made anew from
// the tables, and a stale or broken one told.

#include "cmd/generator/documents/documents.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvane {
namespace {

// The same expected text serves twice. A document whose part is already current must come back
// byte for byte with no part listed as stale, and one with an outdated row must become equal to
// it, title and last line untouched.
TEST(Documents, AStalePartIsMadeAnewAndTheRestKept) {
  // The expected part is taken from the generator itself, so a new row in the table of options
  // does not break this test: it checks the splicing, not the wording.
  const std::string part = *generatedPart("make-options", DocumentFormat::markdown);
  const std::string fresh =
      "# Title\n<!-- generated: make-options -->\n" + part + "<!-- end of generated: make-options -->\nAfter.\n";
  DocumentUpdate update = updateGeneratedParts(fresh, DocumentFormat::markdown);
  EXPECT_EQ(update.error, "");
  EXPECT_EQ(update.stale, std::vector<std::string>{});
  EXPECT_EQ(update.text, fresh);

  const std::string stale =
      "# Title\n<!-- generated: make-options -->\n| -i | yes | why not |\n"
      "<!-- end of generated: make-options -->\nAfter.\n";
  update = updateGeneratedParts(stale, DocumentFormat::markdown);
  EXPECT_EQ(update.stale, std::vector<std::string>{"make-options"});
  EXPECT_EQ(update.text, fresh);
}

TEST(Documents, AManualPageGetsItsOwnFormAndBrokenMarkersAreTold) {
  // The two markers stand next to each other, so the part starts out empty and the update has to
  // insert text, not just replace it.
  const std::string page = ".SH ENVIRONMENT\n.\\\" generated: environment\n.\\\" end of generated: environment\n";
  const DocumentUpdate update = updateGeneratedParts(page, documentFormatOf("doc/tarvane.1"));
  EXPECT_EQ(update.stale, std::vector<std::string>{"environment"});
  // Code in bold, with its minus signs and backslashes escaped for roff.
  EXPECT_NE(update.text.find(".TP\n\\fBMAKEFLAGS\\fR\nRewritten: built anew"), std::string::npos) << update.text;
  EXPECT_NE(update.text.find("\\fB\\-\\-eval\\fR"), std::string::npos);
  EXPECT_EQ(update.text.find('`'), std::string::npos);

  // This marker has no end either, yet the error speaks of the name: an unknown name is told
  // first.
  EXPECT_EQ(updateGeneratedParts("<!-- generated: no-such -->\n", DocumentFormat::markdown).error,
            "no generated part is called no-such");
  EXPECT_EQ(updateGeneratedParts("<!-- generated: environment -->\nx\n", DocumentFormat::markdown).error,
            "the generated part environment has no end: \"<!-- end of generated: environment -->\"");
}

}  // namespace
}  // namespace tarvane
