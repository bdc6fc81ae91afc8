// Property: any bytes as a template text parse or are refused with an
// error, and a parsed template runs on a small record to its output or an
// error; neither crashes, reads out of bounds or hangs. (quote_fuzzer checks
// the Go literals that the engine writes and reads.)
// Built with -DTARVANE_FUZZ=ON and clang:
//   ./template_fuzzer -max_total_time=300 CORPUS_DIR

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/template/parse.h"
#include "platform/template/template.h"

using tarvane::TextList;
using tarvane::tmpl::Template;
using tarvane::tmpl::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Template parsed;
  if (Template::parse("fuzz", text, &parsed).ok()) {
    Value record(Value::Fields{{"Name", Value("x\"{{")},
                               {"Embed", Value(true)},
                               {"Targets", Value(TextList::of({"a/b", "\xff"}))},
                               {"Env", Value(TextList::absent())}});
    tarvane::tmpl::StringWriter out;
    (void)parsed.execute(out, record);
  }
  return 0;
}
