// The reading of go build's plan (-n) for a launcher it left as it was: only
// "touch" of the launcher's own path says it is up to date. go build's own
// judgement, with the real toolchain, is in tests/after_build_test.cpp.

#include "cmd/generator/run/up_to_date.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvane {
namespace {

TEST(UpToDate, OnlyATouchOfTheLaunchersPathSaysSo) {
  const std::string path = "/home/me/dist/hello-linux-amd64";
  struct Case {
    std::string plan;
    bool upToDate;
  } cases[] = {
      {"touch /home/me/dist/hello-linux-amd64\n", true},
      {"touch C:/me/dist/hello-linux-amd64\r\n", false},
      {"touch /home/me/dist/hello-linux-amd64\r\n", true},
      {"mkdir -p $WORK/b001/\ncd /tmp/x\n/usr/lib/go/pkg/tool/linux_amd64/link -o $WORK/b001/exe/a.out\n"
       "mv $WORK/b001/exe/a.out /home/me/dist/hello-linux-amd64\n",
       false},
      {"touch /home/me/dist/hello-linux-amd64.old\n", false},
      {"# touch /home/me/dist/hello-linux-amd64\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(planFindsUpToDate(c.plan, path), c.upToDate) << c.plan;
  EXPECT_TRUE(planFindsUpToDate("touch C:/me/dist/hello-windows-amd64.exe\r\n", "C:/me/dist/hello-windows-amd64.exe"));
}

}  // namespace
}  // namespace tarvane
