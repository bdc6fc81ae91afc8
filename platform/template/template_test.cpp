/*
 * Runs the template engine from template text to output or error message and compares whole
 * strings, so a change of wording or of one byte shows. Most cases pass through render(), which
 * parses under the name "x", executes on a record from record() and turns a failure of either step
 * into a prefixed string; a table row then needs just one expected text. Parse errors are read
 * straight from Template::parse. Tests of failing writes, of moving and of a refused parse hold
 * the Template themselves, because they look at its state between calls. The last test checks
 * listLiteral() without a template.
 */
#include "platform/template/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvane::tmpl {
namespace {

// A record like the generator's, with values that must pass unchanged.
Value record(bool embed) {
  // Odd holds quotes, backslashes, template braces and a CR LF, so escaping a value or parsing it
  // a second time would change the output. Absent and None both count as false and give no rounds
  // in a range, but printf must tell them apart: []string(nil) against []string{}. Tables that
  // expect a missing field rely on Missing, name, Nope and X not being here.
  return Value(Value::Fields{
      {"Name", Value("hello")},
      {"Odd", Value("say \"hi\" C:\\tmp {{.Name}} }}\r\n")},
      {"Empty", Value("")},
      {"Embed", Value(embed)},
      {"Targets", Value(TextList::of({"a/b", "c/d"}))},
      {"Absent", Value(TextList::absent())},
      {"None", Value(TextList::of({}))},
      {"Env", Value(TextList::of({"A", "B=1"}))},
      {"Inner", Value(Value::Fields{{"Deep", Value("down")}})},
  });
}

// Parse and execution failures get different prefixes, so an expected "exec error: " also proves
// that the text parsed.
std::string render(const std::string& text, const Value& data) {
  Template t;
  Error error = Template::parse("x", text, &t);
  if (error.failed()) return "parse error: " + error.text();
  StringWriter out;
  error = t.execute(out, data);
  // Output written before the failure is dropped here; a test that needs it must bring its own
  // writer, as the FailingWriter test does.
  if (error.failed()) return "exec error: " + error.text();
  return out.text;
}

// One row of the rendering table. `embed` is the one value of the record that a row can change,
// and it picks the branch in the if cases; `name` is used just in the failure message.
struct RenderCase {
  const char* name;
  std::string text;
  bool embed;
  std::string want;
};

TEST(Template, RendersTheNotation) {
  // Trimming works on the text beside the marker, whichever branch runs. In the worked example the
  // texts are "x\r\n\r\n", "\r\ny\r\n" and "\r\nz"; the two left markers cut the first to "x" and
  // the second to "\r\ny". True joins all three to "x\r\ny\r\nz"; false leaves out the middle one
  // and gives "x\r\nz". White space after an action stays unless that action ends in a right
  // marker.
  const std::vector<RenderCase> cases = {
      {"text is copied byte for byte", "a\r\n\tb  \r\n\r\n", true, "a\r\n\tb  \r\n\r\n"},
      {"no final line end is added", "a\r\nb", true, "a\r\nb"},
      {"empty template", "", true, ""},
      {"lone braces are text", "a } b { c }} d", true, "a } b { c }} d"},
      {"field", "<{{.Name}}>", true, "<hello>"},
      {"field with blanks", "<{{ .Name }}>", true, "<hello>"},
      {"field value is never escaped nor parsed", "{{.Odd}}", true, "say \"hi\" C:\\tmp {{.Name}} }}\r\n"},
      {"empty field", "[{{.Empty}}]", true, "[]"},
      {"bool field", "{{.Embed}}", false, "false"},
      {"field chain", "{{.Inner.Deep}}", true, "down"},
      {"if true", "{{if .Embed}}yes{{end}}", true, "yes"},
      {"if false without else", "a{{if .Embed}}yes{{end}}b", false, "ab"},
      {"if true with else", "{{if .Embed}}yes{{else}}no{{end}}", true, "yes"},
      {"if false with else", "{{if .Embed}}yes{{else}}no{{end}}", false, "no"},
      {"if on a non-empty text", "{{if .Name}}y{{end}}", true, "y"},
      {"if on an empty text", "{{if .Empty}}y{{else}}n{{end}}", true, "n"},
      {"if on a non-empty list", "{{if .Targets}}y{{end}}", true, "y"},
      {"if on an empty list", "{{if .None}}y{{else}}n{{end}}", true, "n"},
      {"if on an absent list", "{{if .Absent}}y{{else}}n{{end}}", true, "n"},
      {"nested if", "{{if .Embed}}{{if .Empty}}1{{else}}2{{end}}{{end}}", true, "2"},
      {"range over two", "{{range .Targets}} {{.}}{{end}}", true, " a/b c/d"},
      {"range over absent", "<{{range .Absent}} {{.}}{{end}}>", true, "<>"},
      {"range over empty", "<{{range .None}} {{.}}{{end}}>", true, "<>"},
      {"range with else", "{{range .None}}x{{else}}none{{end}}", true, "none"},
      {"if on the element", "{{range .Targets}}{{if .}}[{{.}}]{{end}}{{end}}", true, "[a/b][c/d]"},
      {"printf of a text", "{{printf \"%#v\" .Odd}}", true, "\"say \\\"hi\\\" C:\\\\tmp {{.Name}} }}\\r\\n\""},
      {"printf of a list", "{{printf \"%#v\" .Env}}", true, "[]string{\"A\", \"B=1\"}"},
      {"printf of an absent list", "{{printf \"%#v\" .Absent}}", true, "[]string(nil)"},
      {"printf of an empty list", "{{printf \"%#v\" .None}}", true, "[]string{}"},
      {"printf of a bool", "{{printf \"%#v\" .Embed}}", true, "true"},
      {"printf of the element", "{{range .Targets}}{{printf \"%#v\" .}},{{end}}", true, "\"a/b\",\"c/d\","},
      {"printf with a raw format", "{{printf `%#v` .Name}}", true, "\"hello\""},
      {"comment", "a{{/* note {{ }} */}}b", true, "ab"},
      // Left trim: white space before "{{- " goes, across lines.
      {"worked example, true", "x\r\n\r\n{{- if .Embed}}\r\ny\r\n{{- end}}\r\nz", true, "x\r\ny\r\nz"},
      {"worked example, false", "x\r\n\r\n{{- if .Embed}}\r\ny\r\n{{- end}}\r\nz", false, "x\r\nz"},
      {"blank lines and indentation go", "a\r\n\r\n\r\n  \t  {{- .Name}} b", true, "ahello b"},
      {"text after the action stays", "a {{- .Name}}  \r\n  b", true, "ahello  \r\n  b"},
      {"white-space-only text vanishes", "{{.Name}}\r\n    {{- .Name}}", true, "hellohello"},
      {"only white space before: all of it", " \t\r\n{{- .Name}}", true, "hello"},
      {"trim belongs to the text, true", "a\r\n  {{- if .Embed}} b\r\n  {{- else}} c\r\n  {{- end}} d", true, "a b d"},
      {"trim belongs to the text, false", "a\r\n  {{- if .Embed}} b\r\n  {{- else}} c\r\n  {{- end}} d", false,
       "a c d"},
      {"tab after the marker", "a \t{{-\t.Name}}", true, "ahello"},
      {"trimmed text keeps what is not white space", "a.\r\n {{- .Name}}", true, "a.hello"},
      {"a dash without a blank is no marker", "a {{.Name}}-{{.Name}}", true, "a hello-hello"},
      // Right trim, the mirror form.
      {"right trim", "a {{.Name -}} \r\n\t b", true, "a hellob"},
      {"both trims", "a \r\n{{- .Name -}}\r\n b", true, "ahellob"},
      {"right trim on end", "{{if .Embed -}}\r\n y \r\n{{- end -}}\r\n z", true, "yz"},
      {"trim around a comment", "a \r\n{{- /* c */ -}} \r\nb", true, "ab"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const RenderCase& c : cases) {
    EXPECT_EQ(render(c.text, record(c.embed)), c.want) << c.name << ": " << c.text;
  }
}

// Opens `depth` blocks and closes none of them; a caller that wants a valid template must append
// as many {{end}} actions.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{{if .Embed}}";
  return text;
}

TEST(Template, ParseErrorsNameTemplateAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb\r\n{{if .Embed}}x", "template: x:3: unexpected EOF"},
      {"a\n{{range .Targets}}\n{{else}}\n", "template: x:4: unexpected EOF"},
      {"{{foo}}", "template: x:1: function \"foo\" not defined"},
      {"a\n\n{{end}}", "template: x:3: unexpected {{end}}"},
      {"{{else}}", "template: x:1: unexpected {{else}}"},
      {"a\n{{.Name", "template: x:2: unclosed action"},
      {"a\n{{.Name ", "template: x:2: unclosed action"},
      {"a\n{{.Name}", "template: x:2: bad character '}'"},
      {"{{/* never closed", "template: x:1: unclosed comment"},
      {"{{/* c */ .Name}}", "template: x:1: comment ends before closing delimiter"},
      {"{{}}", "template: x:1: missing value for command"},
      {"{{if}}{{end}}", "template: x:1: missing value for if"},
      {"{{range}}{{end}}", "template: x:1: missing value for range"},
      {"{{.Name | printf}}", "template: x:1: unexpected \"|\" in command"},
      {"{{.Name 3}}", "template: x:1: unexpected \"3\" in command"},
      {"{{.Name .Name}}", "template: x:1: unsupported command {{.Name .Name}}"},
      {"{{\"text\"}}", "template: x:1: unsupported command {{\"text\"}}"},
      {"{{printf \"%s\" .Name}}", "template: x:1: unsupported command {{printf \"%s\" .Name}}"},
      {"{{printf \"%#v\"}}", "template: x:1: unsupported command {{printf \"%#v\"}}"},
      {"{{printf \"%#v\" .Name .Name}}", "template: x:1: unsupported command {{printf \"%#v\" .Name .Name}}"},
      {"{{if printf \"%#v\" .Name}}{{end}}", "template: x:1: unsupported if {{printf \"%#v\" .Name}}"},
      {"{{if .A}}{{else}}{{else}}{{end}}", "template: x:1: expected end; found {{else}}"},
      {"{{if .A}}{{else if .B}}{{end}}", "template: x:1: unexpected <if> in else"},
      {"{{end .A}}", "template: x:1: unexpected \".A\" in end"},
      {"{{\"abc}}", "template: x:1: unterminated quoted string"},
      {"{{`abc}}", "template: x:1: unterminated raw quoted string"},
      {"{{printf \"%#\\q\" .A}}", "template: x:1: invalid syntax: \"%#\\q\""},
      {"{{.Na-me}}", "template: x:1: bad character '-'"},
      {"{{.9}}", "template: x:1: bad character '9'"},
      {"{{. .A}}", "template: x:1: unsupported command {{. .A}}"},
      {"{{..A}}", "template: x:1: unexpected \".A\" after ."},
      {"{{-.Name}}", "template: x:1: unexpected \"-\" in command"},
      {"{{.Name\x01}}", "template: x:1: bad character byte 0x01"},
      {"{{ \xc3\xa9 }}", "template: x:1: unrecognized character in action: byte 0xc3"},
      {"{{with .A}}{{end}}", "template: x:1: function \"with\" not defined"},
      {nested(101), "template: x:1: blocks nested too deeply"},
  };
  for (const auto& [text, want] : cases) {
    Template t;
    Error error = Template::parse("x", text, &t);
    // Compared without the "parse error: " prefix, since this loop does not go through render().
    EXPECT_EQ(error.text(), want) << text;
  }
}

TEST(Template, ExecutionErrorsNameTemplateLineAndNode) {
  // These messages add a column to the line. Lines count from 1 but columns from 0, in bytes, and
  // point at the failing operand: in "  {{.Missing}}" the dot follows two blanks and two braces,
  // hence 2:4. A printf is the exception, placed at the word printf. The type named is that of the
  // value searched, so .Name.Deep fails in type text, and .X inside the range is looked up in the
  // element, not in the record.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\n  {{.Missing}}",
       "template: x:2:4: executing \"x\" at <.Missing>: can't evaluate field Missing in type record"},
      {"{{.name}}", "template: x:1:2: executing \"x\" at <.name>: can't evaluate field name in type record"},
      {"{{.Name.Deep}}", "template: x:1:2: executing \"x\" at <.Name.Deep>: can't evaluate field Deep in type text"},
      {"{{if .Nope}}{{end}}", "template: x:1:5: executing \"x\" at <.Nope>: can't evaluate field Nope in type record"},
      {"{{range .Name}}{{end}}", "template: x:1:8: executing \"x\" at <.Name>: range can't iterate over text"},
      {"{{range .Embed}}{{end}}", "template: x:1:8: executing \"x\" at <.Embed>: range can't iterate over bool"},
      {"{{.Env}}", "template: x:1:2: executing \"x\" at <.Env>: can't print a list value"},
      {"{{.}}", "template: x:1:2: executing \"x\" at <.>: can't print a record value"},
      {"{{printf \"%#v\" .}}",
       "template: x:1:2: executing \"x\" at <printf \"%#v\" .>: printf can't write a record value"},
      {"{{range .Targets}}{{.X}}{{end}}",
       "template: x:1:20: executing \"x\" at <.X>: can't evaluate field X in type text"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(render(text, record(true)), "exec error: " + want) << text;
}

TEST(Template, DeepButBoundedNestingWorks) {
  // The deepest nesting accepted; together with the 101 blocks refused above it fixes the limit
  // from both sides. Embed is true, so execution reaches the x through all 100 levels.
  std::string text = nested(100) + "x";
  for (int i = 0; i < 100; ++i) text += "{{end}}";
  EXPECT_EQ(render(text, record(true)), "x");
}

TEST(Template, UnparsedTemplateRefusesToExecute) {
  // A default-constructed Template has an empty name, which is why the message shows nothing
  // between the colons and an empty pair of quotes.
  Template t;
  StringWriter out;
  EXPECT_EQ(t.execute(out, record(true)).text(), "template: : \"\" is an incomplete or empty template");
}

// Accepts `limit` writes, then fails every later one.
class FailingWriter : public Writer {
 public:
  explicit FailingWriter(int limit) : limit_(limit) {}
  Error write(std::string_view bytes) override {
    // Counted before the check, so the refused write is included: with a limit of 0 the first
    // write fails and `calls` is 1.
    ++calls;
    if (calls > limit_) return Error::withStatus("write /out/file: no space left on device", 28);
    // Holds the bytes of accepted writes alone; a refused write adds nothing.
    text.append(bytes);
    return {};
  }
  int calls = 0;
  std::string text;

 private:
  int limit_;
};

TEST(Template, WriterErrorStopsExecutionAndComesBackUnchanged) {
  Template t;
  ASSERT_TRUE(Template::parse("x", "a{{.Name}}{{range .Targets}}[{{.}}]{{end}}z", &t).ok());
  // The output has nine pieces: a, hello, [, a/b, ], [, c/d, ] and z. Limits 0 to 6 therefore fail
  // at different places, inside the range as well as before it. An engine that joined pieces into
  // fewer than seven writes would succeed at the higher limits and break the assertion below. The
  // same Template is run each time, so an aborted run must leave nothing behind in it.
  for (int limit = 0; limit < 7; ++limit) {
    FailingWriter out(limit);
    Error error = t.execute(out, record(true));
    ASSERT_TRUE(error.failed()) << limit;
    EXPECT_EQ(error.text(), "write /out/file: no space left on device");
    // The status must survive along with the text, so execute() has to hand back the writer's
    // error itself and not wrap it in a "template: ..." message.
    EXPECT_EQ(error.exitStatus(), 28u);
    EXPECT_EQ(out.calls, limit + 1) << "no write after the failed one";
  }
  // A limit far above the number of writes, to show that the template still runs to its end after
  // the aborted runs.
  FailingWriter out(1000);
  ASSERT_TRUE(t.execute(out, record(true)).ok());
  EXPECT_EQ(out.text, "ahello[a/b][c/d]z");
}

TEST(Template, ParsedTemplateIsReusableAndMovable) {
  Template t;
  ASSERT_TRUE(Template::parse("main.go.tmpl", "{{if .Embed}}e{{else}}p{{end}}", &t).ok());
  // From here on just `moved` is used. The two runs take different branches, so a result kept from
  // the first would show up in the second.
  Template moved = std::move(t);
  EXPECT_EQ(moved.name(), "main.go.tmpl");
  StringWriter first, second;
  ASSERT_TRUE(moved.execute(first, record(true)).ok());
  ASSERT_TRUE(moved.execute(second, record(false)).ok());
  EXPECT_EQ(first.text + second.text, "ep");
}

TEST(Template, FailedParseLeavesTheResultAlone) {
  Template t;
  ASSERT_TRUE(Template::parse("good", "g", &t).ok());
  // Parses into the Template that already holds "good". Both its name and its body must survive
  // the refusal, so a half-built result may not reach `t`.
  ASSERT_TRUE(Template::parse("bad", "{{", &t).failed());
  StringWriter out;
  ASSERT_TRUE(t.execute(out, record(true)).ok());
  EXPECT_EQ(t.name(), "good");
  EXPECT_EQ(out.text, "g");
}

// Go tells a nil slice from an empty one, so the two must not share a literal.
TEST(ListLiteral, AbsentEmptyAndPresentListsEachHaveTheirForm) {
  EXPECT_EQ(listLiteral(TextList::absent()), "[]string(nil)");
  EXPECT_EQ(listLiteral(TextList::of({})), "[]string{}");
  EXPECT_EQ(listLiteral(TextList::of({"A"})), R"([]string{"A"})");
  EXPECT_EQ(listLiteral(TextList::of({"A", "B=1"})), R"([]string{"A", "B=1"})");
  // The input "\xff" is one byte, while the raw string on the right expects four characters: a
  // backslash, x, f and f.
  EXPECT_EQ(listLiteral(TextList::of({"", "a\"b", "\xff"})), R"([]string{"", "a\"b", "\xff"})");
}

}  // namespace
}  // namespace tarvane::tmpl
