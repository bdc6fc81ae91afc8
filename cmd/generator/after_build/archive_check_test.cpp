// The check of the image archive after an embedding build: which archives
// hold the image the recipe saved, and the whole text for each that does
// not. The archives are hand-made (testsupport/image_archive_fixture.h) in
// the layouts measured on the engines: Docker 20.10 and Podman 4.3 write
// manifest.json with the image's files in the top directory; Docker 26 (both
// image stores) writes the OCI layout with manifest.json beside index.json.

#include "cmd/generator/after_build/archive_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/image_archive_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::gzipOf;
using testing::TarEntry;
using testing::tarOf;

std::string mismatchOf(const std::string& bytes, const std::string& image) {
  return archiveMismatch(readImageArchive(StringBytes(bytes)), savedImageOf(image));
}

// `entries` without the one named `name`.
std::vector<TarEntry> without(std::vector<TarEntry> entries, const std::string& name) {
  std::erase_if(entries, [&](const TarEntry& entry) { return entry.name == name; });
  return entries;
}

const std::string kConfig(testing::kFixtureConfigId);
const std::string kLayer(testing::kFixtureLayerId);

TEST(SavedImage, IsWhatTheRecipeHandsDockerSave) {
  const std::string id(64, 'c');
  struct Case {
    std::string image, text, id;
  } cases[] = {
      {"alpine", "alpine:latest", ""},
      {"localhost:5000/team/app", "localhost:5000/team/app:latest", ""},
      {"localhost/x:1", "localhost/x:1", ""},
      // Docker's run and save read a name first: an ID is 64 hex digits,
      // or "sha256:" and hex digits.
      {"cafe", "cafe:latest", ""},
      {"0123abcd", "0123abcd:latest", ""},
      {id, id, id},
      {"sha256:0123abcd", "sha256:0123abcd", "0123abcd"},
      {"sha256:" + id, "sha256:" + id, id},
  };
  for (const Case& c : cases) {
    const SavedImage saved = savedImageOf(c.image);
    EXPECT_EQ(saved.text, c.text) << c.image;
    EXPECT_EQ(saved.id, c.id) << c.image;
  }
}

TEST(ArchiveCheck, AcceptsTheImageAsEachEngineNamesIt) {
  const auto docker = [](const std::string& saved) { return gzipOf(tarOf(testing::savedImageEntries(saved))); };
  const auto oci = [](const std::string& saved) { return gzipOf(tarOf(testing::ociImageEntries(saved))); };
  // A manifest.json alone, its image named as Podman names it.
  const auto podman = [](const std::string& tag) {
    return gzipOf(tarOf({{kConfig + ".json", "{}"},
                         {kLayer + ".tar", "layer"},
                         {"manifest.json", R"([{"Config":")" + kConfig + R"(.json","RepoTags":[")" + tag +
                                               R"("],"Layers":[")" + kLayer + R"(.tar"]}])"}}));
  };
  // An index.json alone, as Podman's OCI archive writes it: the reference
  // in org.opencontainers.image.ref.name.
  const auto ociOnly = [](const std::string& refName) {
    std::vector<TarEntry> entries = without(testing::ociImageEntries("x:1"), "manifest.json");
    for (TarEntry& entry : entries) {
      if (entry.name != "index.json") continue;
      const std::size_t name = entry.body.find("\"io.containerd.image.name\":\"docker.io/library/x:1\",");
      entry.body.erase(name, std::string("\"io.containerd.image.name\":\"docker.io/library/x:1\",").size());
      const std::size_t ref = entry.body.find("\"1\"}");
      entry.body.replace(ref, 3, "\"" + refName + "\"");
    }
    return gzipOf(tarOf(entries));
  };
  struct Case {
    std::string label, archive, image;
  } cases[] = {
      {"Docker 20.10", docker("alpine:3"), "alpine:3"},
      {"Docker 20.10, a bare repository", docker("localhost/app:latest"), "localhost/app"},
      {"Docker 20.10, a registry with a port", docker("registry:5000/team/tool:1"), "registry:5000/team/tool:1"},
      {"Docker 20.10, by ID", docker("sha256:0123abcd"), "sha256:0123abcd"},
      {"Docker 20.10, by the whole ID", docker(kConfig), kConfig},
      {"Docker 26", oci("alpine:3"), "alpine:3"},
      {"Docker 26, by ID", oci("sha256:0123abcd"), "sha256:0123abcd"},
      // The containerd image store's ID is the manifest's digest.
      {"Docker 26 containerd store, by ID", oci("sha256:9999"),
       "sha256:" + std::string(testing::kFixtureManifestId).substr(0, 12)},
      {"Podman, in full", podman("docker.io/library/alpine:3"), "alpine:3"},
      {"Podman, a name it completed with localhost/", podman("localhost/app:1"), "app:1"},
      {"Podman, a path it completed with localhost/", podman("localhost/team/app:1"), "team/app:1"},
      {"Podman's OCI archive, the reference", ociOnly("docker.io/library/x:1"), "x:1"},
      {"an OCI archive, the tag alone", ociOnly("1"), "x:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(mismatchOf(c.archive, c.image), "") << c.label;
}

TEST(ArchiveCheck, SaysWhatTheArchiveHoldsAndTheLikelyCause) {
  const std::string saved = ", not the image localhost/x:1 saved by docker save: ";
  const std::string notSaving = "DOCKER ran a program that ended with 0 without saving the image";
  const std::string other = "DOCKER saved another image than the one it was asked for";
  const std::string good = tarOf(testing::savedImageEntries("localhost/x:1"));
  std::vector<TarEntry> twoImages = testing::savedImageEntries("localhost/y:1");
  twoImages.back().name = "extra";
  twoImages[5].body = R"([{"Config":"a.json","RepoTags":["a:1","b:2"],"Layers":[]},)"
                      R"({"Config":"c.json","RepoTags":["c:1","d:1"],"Layers":[]}])";
  struct Case {
    std::string label, archive, text;
    std::string image = "localhost/x:1";
  } cases[] = {
      {"an empty file", "", "is empty" + saved + "the gzip program on the search path wrote nothing"},
      {"a tar not compressed", good,
       "is an uncompressed tar, not gzip-compressed" + saved +
           "the gzip program on the search path did not compress the save"},
      {"a gzip of nothing", gzipOf(""), "holds an empty gzip stream" + saved + notSaving},
      {"a gzip of text", gzipOf("archive of localhost/x:1\n"),
       "holds 25 decompressed bytes that are not a tar" + saved + notSaving},
      {"a tar of one file", gzipOf(tarOf({{"layer", "layer\n"}})),
       "holds a tar of 1 file and no image manifest" + saved + notSaving},
      {"a gzip cut short", gzipOf(good).substr(0, 100),
       "holds a gzip stream cut short at 100 bytes" + saved +
           "gzip did not finish, and make went on (its errors ignored?)"},
      {"a tar cut short", gzipOf(good.substr(0, 3200)),
       "holds a tar that ends inside " + kLayer + "/layer.tar" + saved +
           "the save was cut short (the engine stopped?), and make went on"},
      {"a layer that claims 100 GB", gzipOf(tarOf({{"layer.tar", "", '0', "", 100'000'000'000}}, false)),
       "holds a tar that ends inside layer.tar" + saved +
           "the save was cut short (the engine stopped?), and make went on"},
      {"a manifest that is no JSON", gzipOf(tarOf({{"manifest.json", "["}})),
       "holds a manifest.json that is not JSON" + saved +
           "DOCKER ran a program that wrote something other than an image"},
      {"a manifest of 5 MiB", gzipOf(tarOf({{"manifest.json", std::string(5 << 20, ' ')}})),
       "holds a manifest.json that is larger than the 4194304 bytes read of it (5242880 bytes)" + saved +
           "DOCKER ran a program that wrote something other than an image"},
      {"another image", gzipOf(tarOf(testing::savedImageEntries("alpine:3"))),
       "holds the image alpine:3" + saved + other},
      {"the same name in another registry", gzipOf(good),
       "holds the image localhost/x:1, not the image localhost:5000/x:1 saved by docker save: " + other,
       "localhost:5000/x:1"},
      {"several other images", gzipOf(tarOf(twoImages)), "holds the images a:1, b:2, c:1 and 1 more" + saved + other},
      {"an untagged image of another ID", gzipOf(tarOf(testing::savedImageEntries("sha256:beef"))),
       "holds an untagged image (config beef00000000), not the image sha256:0123 saved by docker save: " + other,
       "sha256:0123"},
      // Docker's save of "cafe" saves every tag of the repository; the
      // launcher's docker run cafe runs cafe:latest.
      {"a repository named in hex", gzipOf(tarOf(testing::savedImageEntries("cafe:1"))),
       "holds the image cafe:1, not the image cafe:latest saved by docker save: " + other, "cafe"},
      {"an empty manifest", gzipOf(tarOf({{"manifest.json", "[]"}})),
       "holds an image manifest that names no image" + saved + other},
      {"a missing layer", gzipOf(tarOf(without(testing::savedImageEntries("localhost/x:1"), kLayer + "/layer.tar"))),
       "holds an image without 1 of the 2 files its manifest.json names (" + kLayer +
           "/layer.tar), not the whole image localhost/x:1 saved by docker save: the program that saved it left out "
           "part of the image"},
      {"a missing OCI blob",
       gzipOf(tarOf(without(without(testing::ociImageEntries("sha256:0123abcd"), "manifest.json"),
                            "blobs/sha256/" + std::string(testing::kFixtureManifestId)))),
       "holds an image without 1 file that its index.json names (blobs/sha256/" +
           std::string(testing::kFixtureManifestId) +
           "), not the whole image sha256:3a51f000 saved by docker save: the program that saved it left out part of "
           "the image",
       "sha256:" + std::string(testing::kFixtureManifestId).substr(0, 8)},
  };
  for (const Case& c : cases) EXPECT_EQ(mismatchOf(c.archive, c.image), c.text) << c.label;
}

TEST(ArchiveCheck, ReadsTheArchiveInTheScratchDirectoryAndNamesItsLaunchers) {
  testing::TempDir scratch("archive-check");
  EXPECT_EQ(checkImageArchive(scratch.path(), "alpine").text(),
            "image.tar.gz is missing, not the image alpine:latest saved by docker save: make ended with status 0 "
            "without running the recipe's save");
  testing::writeFile(scratch / "image.tar.gz", gzipOf(tarOf({{"layer", "layer\n"}})));
  const Error error = checkImageArchive(scratch.path(), "alpine");
  EXPECT_EQ(error.text(),
            "image.tar.gz holds a tar of 1 file and no image manifest, not the image alpine:latest saved by docker "
            "save: DOCKER ran a program that ended with 0 without saving the image; the launchers built carry it");
  EXPECT_EQ(error.exitStatus(), std::nullopt) << "status 1";
  testing::writeFile(scratch / "image.tar.gz", gzipOf(testing::savedImageTar("alpine")));
  EXPECT_TRUE(checkImageArchive(scratch.path(), "alpine").ok());
}

TEST(ArchiveCheck, EveryProblemHasItsRule) {
  for (int i = 0; i <= static_cast<int>(ArchiveProblem::incomplete); ++i) {
    EXPECT_EQ(static_cast<int>(archiveRule(static_cast<ArchiveProblem>(i)).problem), i);
  }
}

}  // namespace
}  // namespace tarvane
