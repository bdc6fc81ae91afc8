#include "platform/template/template.h"

#include <gtest/gtest.h>

namespace tarvane::tmpl {
namespace {

TEST(Template, Smoke) {
  Template t;
  ASSERT_TRUE(Template::parse("x", "a{{.A}}b", &t).ok());
  StringWriter out;
  ASSERT_TRUE(t.execute(out, Value(Value::Fields{{"A", Value("1")}})).ok());
  EXPECT_EQ(out.text, "a1b");
}

}  // namespace
}  // namespace tarvane::tmpl
