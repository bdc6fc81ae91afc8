// Docker's reference grammar. The rows were taken from the docker
// command-line tool's reference parser ("docker pull REF" against no engine
// answers "invalid reference format" before it connects).

#include "cmd/generator/refusals/image_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/generator/record/generator.h"

namespace tarvane {
namespace {

const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ImageReference, WhatDockerAccepts) {
  const std::string accepted[] = {
      "alpine", "alpine:3", "alpine:3.18", "library/alpine", "docker.io/library/alpine:3", "localhost/x:1",
      "localhost:5000/x",
      "localhost:5000",  // the name "localhost", tagged "5000"
      "127.0.0.1:5000/team/app:v1.0", "Registry.Example.COM/app", "LOCALHOST/a",
      "Ab/c",  // a capital letter makes the first element a host
      "a.B/c", "reg-1.example.com/a/b/c", "a:99999/x",
      "x_y.com/a",  // not a host name, but a path of two components
      "x_y/a", "a/b/c/d/e/f", "a.b", "a_b", "a__b", "a-b", "a--b", "0123abc", "a:_x", "a:A",
      "a:" + std::string(128, 'x'), "a@sha256:" + kHex64, "a:1@sha256:" + kHex64, "a@sha512:" + kHex64 + kHex64,
      "sha256:" + kHex64,  // an image ID, read as the name "sha256" and a tag
      kHex64,              // an image ID; "docker pull" refuses it as a repository name, "docker run" takes it
      // Docker's limit of 255 counts the name as it completes it.
      "x/" + std::string(243, 'a'),          // docker.io/x/ and 243 characters
      std::string(237, 'a'),                 // docker.io/library/ and 237 characters
      "localhost/" + std::string(245, 'a'),  // a host: nothing is added
      "docker.io/" + std::string(237, 'a'),  // docker.io/library/ and 237 characters
  };
  for (const std::string& image : accepted) EXPECT_EQ(imageReferenceProblem(image), "") << image;
}

TEST(ImageReference, WhatDockerRefuses) {
  const std::string invalid =
      "it is not a Docker image reference ([HOST[:PORT]/]NAME[:TAG][@DIGEST], the name in lowercase, such as "
      "\"alpine:3.18\")";
  const std::string lowercase = "the repository name of a Docker image reference must be lowercase";
  const std::string tooLong =
      "the repository name of a Docker image reference must not be more than 255 characters (counted as Docker "
      "completes it, with docker.io/library/ before a name without a registry host)";
  struct Case {
    std::string image;
    std::string problem;
  } cases[] = {
      {"", invalid},
      {"--help", invalid},
      {"-a", invalid},
      {"myimage:1 -o /some/where/else.tar", invalid},
      {"a b", invalid},
      {"it's", invalid},
      {"*", invalid},
      {"a+b", invalid},
      {"\xc3\xbc", invalid},
      {"a___b", invalid},
      {"a._b", invalid},
      {"a..b", invalid},
      {"a.-b", invalid},
      {"a-.b", invalid},
      {"a-_b", invalid},
      {"a-", invalid},
      {"_a", invalid},
      {"a/b-", invalid},
      {"a/", invalid},
      {"/a", invalid},
      {"a//b", invalid},
      {"a:", invalid},
      {"a:-x", invalid},
      {"a:.x", invalid},
      {"a:" + std::string(129, 'x'), invalid},
      {"a:b:c", invalid},
      {"a/b:1/c", invalid},
      {"a:/x", invalid},
      {"localhost:x/a", invalid},
      {"a.:5000/x", invalid},
      {"a.b.c:1:2/x", invalid},
      {"x.-y.com/a", invalid},
      {"x-.com/a", invalid},
      {"[::1]:5000/a", invalid},  // newer docker clients take an IPv6 host
      {"a@b", invalid},
      {"a@sha256:x", invalid},
      {"a@@sha256:" + kHex64, invalid},
      {"a/b@sha256:abc", invalid},
      {"a@sha256:0123456789abcdef0123456789abcdef", invalid},  // too short for sha256
      {"a@sha512:" + kHex64, invalid},
      {"a@foo:0123456789abcdef0123456789abcdef", invalid},  // no such algorithm
      {"a@sha256:0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", invalid},
      {"A", lowercase},
      {"aB", lowercase},
      {"a/B", lowercase},
      {"ab/Cd/e", lowercase},
      // Measured on Docker Engine 20.10: "docker pull" of each is refused by
      // the engine with "repository name must not be more than 255
      // characters", one character less is not.
      {std::string(238, 'a'), tooLong},
      {"x/" + std::string(244, 'a'), tooLong},
      {"localhost/" + std::string(246, 'a'), tooLong},
      {"docker.io/" + std::string(238, 'a'), tooLong},
      {"index.docker.io/" + std::string(238, 'a'), tooLong},
  };
  for (const Case& c : cases) EXPECT_EQ(imageReferenceProblem(c.image), c.problem) << c.image;
}

TEST(ImageReference, TakenApartAsDockerCompletesIt) {
  // The full forms as Podman 4.3 and Docker 26's OCI index write them, the
  // familiar ones as Docker's RepoTags do.
  struct Case {
    std::string image, full, familiar;
    bool hostGiven;
  } cases[] = {
      {"alpine:3", "docker.io/library/alpine:3", "alpine:3", false},
      {"library/alpine:3", "docker.io/library/alpine:3", "alpine:3", false},
      {"docker.io/library/alpine:3", "docker.io/library/alpine:3", "alpine:3", true},
      {"index.docker.io/alpine:3", "docker.io/library/alpine:3", "alpine:3", true},
      {"team/tool:1", "docker.io/team/tool:1", "team/tool:1", false},
      {"library/a/b:1", "docker.io/library/a/b:1", "library/a/b:1", false},
      {"localhost/x:1", "localhost/x:1", "localhost/x:1", true},
      {"registry:5000/team/tool:1", "registry:5000/team/tool:1", "registry:5000/team/tool:1", true},
      {"Ab/c", "Ab/c", "Ab/c", true},
      {"localhost:5000", "docker.io/library/localhost:5000", "localhost:5000", false},
      {"a:1@sha256:" + kHex64, "docker.io/library/a:1@sha256:" + kHex64, "a:1@sha256:" + kHex64, false},
      {kHex64, "docker.io/library/" + kHex64, kHex64, false},
  };
  for (const Case& c : cases) {
    const std::optional<ImageReference> reference = parseImageReference(c.image);
    ASSERT_TRUE(reference) << c.image;
    EXPECT_EQ(reference->full(), c.full) << c.image;
    EXPECT_EQ(reference->familiar(), c.familiar) << c.image;
    EXPECT_EQ(reference->hostGiven, c.hostGiven) << c.image;
  }
  EXPECT_EQ(parseImageReference("a:b:c"), std::nullopt);
}

TEST(ImageReference, TheRefusalNamesTheOptionAndTheValue) {
  Generator g;
  g.Image = "--help";
  EXPECT_EQ(refuseImage(g).text(),
            "--image \"--help\" cannot be used: it is not a Docker image reference "
            "([HOST[:PORT]/]NAME[:TAG][@DIGEST], the name in lowercase, such as \"alpine:3.18\")");
  g.Image = "Alpine";
  const Error error = refuseImage(g);
  EXPECT_EQ(error.text(),
            "--image \"Alpine\" cannot be used: the repository name of a Docker image reference must be lowercase");
  EXPECT_FALSE(error.exitStatus().has_value());
}

TEST(ImageReference, AnEmbeddedImageIsNamedByATag) {
  // docker save keeps no digest: a launcher would load its archive and
  // still ask the registry for the digest at every start.
  Generator g;
  g.Image = "registry.example.com/app@sha256:" + kHex64;
  EXPECT_TRUE(refuseImage(g).ok()) << "a pulling launcher pulls by digest";
  g.Embed = true;
  EXPECT_EQ(refuseImage(g).text(),
            "--image \"" + g.Image +
                "\" cannot be used: an image embedded with --embed must be named by a tag, not a digest (such as "
                "\"registry/app:1.2\")");
  g.Image = "registry.example.com/app:1";
  EXPECT_TRUE(refuseImage(g).ok());
}

}  // namespace
}  // namespace tarvane
