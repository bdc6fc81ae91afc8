/*
 * Checks the texts and statuses of Error, and that TextList keeps absent apart from present and
 * empty.
 */
#include "platform/base/error.h"

#include <gtest/gtest.h>

#include "platform/base/text_list.h"

namespace tarvane {
namespace {

TEST(ErrorTest, ChildExitTextIsDecimalBelow65536AndHexFromThere) {
  // The cases include both sides of 65536, where the text turns from decimal to hexadecimal.
  struct Case {
    std::uint32_t status;
    const char* text;
  } cases[] = {
      {1, "exit status 1"},         {2, "exit status 2"},           {255, "exit status 255"},
      {65535, "exit status 65535"}, {65536, "exit status 0x10000"}, {0xC0000005u, "exit status 0xc0000005"},
  };
  for (const Case& c : cases) {
    Error error = Error::childExit(c.status);
    EXPECT_TRUE(error.failed());
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(error.exitStatus(), c.status);
  }
}

TEST(ErrorTest, SuccessAndPlainFailure) {
  EXPECT_TRUE(Error().ok());
  Error failure = Error::failure("open x: denied");
  EXPECT_TRUE(failure.failed());
  EXPECT_FALSE(failure.exitStatus().has_value());
}

TEST(TextListTest, AbsentAndPresentEmptyDiffer) {
  EXPECT_FALSE(TextList().present());
  EXPECT_TRUE(TextList::of({}).present());
  // Neither list has elements; only the presence flag makes them unequal.
  EXPECT_NE(TextList(), TextList::of({}));
  TextList list;
  // An empty text still counts as an element, so the list becomes present with size 1.
  list.append("");
  EXPECT_TRUE(list.present());
  EXPECT_EQ(list.items().size(), 1u);
}

}  // namespace
}  // namespace tarvane
