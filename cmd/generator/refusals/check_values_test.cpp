// The refusals of the values as one entry runs them: each names the option
// and the value.

#include "cmd/generator/refusals/check_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "cmd/generator/record/generator.h"
#include "platform/files/files.h"

namespace tarvane {
namespace {

Generator validRecord() {
  Generator g;
  g.Name = "hello";
  g.Output = files::separator() == '/' ? "/home/u/p/dist" : "C:/Users/u/p/dist";
  g.Module = "github.com/u/hello";
  g.Image = "alpine:3";
  g.Targets = TextList::of({"darwin/amd64", "linux/amd64"});
  return g;
}

// Each unit's refusal reaches the entry, and the first value at fault is
// the one named: a record at fault in every value names them one by one as
// each is mended.
TEST(ValueRules, EachValueIsRefusedThroughTheOneEntryTheFirstOneFirst) {
  EXPECT_TRUE(checkValueRules(validRecord()).ok());
  Generator g = validRecord();
  g.Name = "a;b";
  g.Image = "Alpine";
  g.Module = "a(b";
  g.Targets = TextList::of({"js/wasm"});
  g.Workdir = "src";
  const std::pair<std::string, std::function<void()>> order[] = {
      {"--name \"a;b\"", [&] { g.Name = "hello"; }},
      {"--image \"Alpine\"", [&] { g.Image = "alpine:3"; }},
      {"--module \"a(b\"", [&] { g.Module = "example.com/m"; }},
      {"--target \"js/wasm\"", [&] { g.Targets = TextList::of({"linux/amd64"}); }},
      {"--workdir \"src\"", [&] { g.Workdir = "/src"; }},
  };
  for (const auto& [named, mend] : order) {
    EXPECT_THAT(checkValueRules(g).text(), ::testing::StartsWith(named + " cannot be used: "));
    mend();
  }
  EXPECT_TRUE(checkValueRules(g).ok()) << checkValueRules(g).text();
}

}  // namespace
}  // namespace tarvane
