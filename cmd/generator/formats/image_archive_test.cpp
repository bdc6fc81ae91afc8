// The reader of image archives on small hand-made ones: what it keeps of the
// tar (names, links, the JSON files), how far it reads a broken one, and its
// bounds whatever sizes the archive declares. The rule that judges what it
// read is archive_check_test.cpp.

#include "cmd/generator/formats/image_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/image_archive_fixture.h"

namespace tarvane {
namespace {

using testing::gzipOf;
using testing::TarEntry;
using testing::tarOf;
using Reading = ImageArchive::Reading;

ImageArchive read(const std::string& bytes) { return readImageArchive(StringBytes(bytes)); }

TEST(ImageArchive, ReadsDockersManifestAndHoldsItsFilesThroughLinks) {
  // Podman's docker-archive: the layer in the top directory, a link to it
  // from the layer's own directory.
  const std::string layer = "f41db27893eef2476ed38670980e3e7bb294b7232df7976092f4759a81ff76fc";
  const ImageArchive archive = read(gzipOf(tarOf({
      {layer + ".tar", "layer bytes"},
      {"c8db9025e8bc.json", "{}"},
      {"./ea895ab89324/layer.tar", "", '2', "../" + layer + ".tar"},
      {"ea895ab89324/VERSION", "1.0"},
      {"manifest.json",
       R"([{"Config":"c8db9025e8bc.json","RepoTags":["localhost/x:1"],"Layers":[")" + layer + R"(.tar"]}])"},
  })));
  EXPECT_EQ(archive.reading, Reading::whole) << archive.problem;
  EXPECT_EQ(archive.files, 4u);
  ASSERT_TRUE(archive.manifest.present);
  EXPECT_EQ(archive.manifest.problem, "");
  EXPECT_EQ(archive.manifest.content,
            (std::vector<SavedManifest>{{"c8db9025e8bc.json", {"localhost/x:1"}, {layer + ".tar"}}}));
  EXPECT_FALSE(archive.index.present);
  EXPECT_TRUE(archive.holds(layer + ".tar"));
  EXPECT_TRUE(archive.holds("ea895ab89324/layer.tar")) << "a link to a file it holds";
  EXPECT_TRUE(archive.holds("./ea895ab89324/VERSION"));
  EXPECT_FALSE(archive.holds("ea895ab89324")) << "a directory is no file";
  EXPECT_FALSE(archive.holds("missing.tar"));
}

TEST(ImageArchive, ReadsTheOciIndexAndTheManifestsItsBlobsHold) {
  const ImageArchive archive = read(gzipOf(testing::tarOf(testing::ociImageEntries("alpine:3"))));
  EXPECT_EQ(archive.reading, Reading::whole) << archive.problem;
  ASSERT_TRUE(archive.index.present);
  EXPECT_EQ(archive.index.problem, "");
  EXPECT_EQ(archive.index.content, (std::vector<IndexEntry>{{"application/vnd.oci.image.manifest.v1+json",
                                                             "sha256:" + std::string(testing::kFixtureManifestId),
                                                             "docker.io/library/alpine:3", "3"}}));
  const auto blob = archive.blobs.find("sha256:" + std::string(testing::kFixtureManifestId));
  ASSERT_NE(blob, archive.blobs.end());
  EXPECT_EQ(blob->second.config, "sha256:" + std::string(testing::kFixtureConfigId));
  EXPECT_EQ(blob->second.layers, std::vector<std::string>{"sha256:" + std::string(testing::kFixtureLayerId)});
  EXPECT_EQ(archive.blobs.size(), 1u) << "the config is no manifest";
  EXPECT_EQ(archive.manifest.content.size(), 1u);
}

TEST(ImageArchive, ReadsTheNamesThatGoAndGnuTarWriteInExtraRecords) {
  const std::string deep = std::string(120, 'd') + "/layer.tar";
  const std::string longer = std::string(130, 'l') + "/layer.tar";
  const std::string pax = std::to_string(std::string(" path=" + deep + "\n").size() + 3) + " path=" + deep + "\n";
  const ImageArchive archive = read(gzipOf(tarOf({
      {"PaxHeaders/x", pax, 'x'},
      {"truncated-by-ustar", "a"},
      {"././@LongLink", longer + std::string(1, '\0'), 'L'},
      {"truncated-too", "b"},
  })));
  EXPECT_EQ(archive.reading, Reading::whole) << archive.problem;
  EXPECT_TRUE(archive.holds(deep));
  EXPECT_TRUE(archive.holds(longer));
  EXPECT_FALSE(archive.holds("truncated-by-ustar"));
  EXPECT_EQ(archive.files, 2u);
}

TEST(ImageArchive, ReadsGzipAsGzipDoes) {
  const std::string tar = tarOf({{"a", "a"}, {"b", "b"}});
  // Two gzip members one after the other make one stream, as gzip -dc reads them.
  const std::string half = tarOf({{"a", "a"}}, false);
  const ImageArchive joined = read(gzipOf(half) + gzipOf(tar.substr(half.size())));
  EXPECT_EQ(joined.reading, Reading::whole) << joined.problem;
  EXPECT_TRUE(joined.holds("b"));

  struct Case {
    std::string label, bytes;
    Reading reading;
    std::string problem;
  } cases[] = {
      {"no bytes", "", Reading::empty, ""},
      {"a tar", tar, Reading::notGzip, "an uncompressed tar"},
      {"text", "archive", Reading::notGzip, "a file of 7 bytes"},
      {"cut short", gzipOf(tar).substr(0, 40), Reading::truncatedGzip, ""},
      {"without its CRC", gzipOf(tar).substr(0, gzipOf(tar).size() - 8), Reading::truncatedGzip, ""},
      {"a wrong CRC", gzipOf(tar).replace(gzipOf(tar).size() - 8, 1, "\x55"), Reading::brokenGzip,
       "incorrect data check"},
      {"not deflate", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\xff'), Reading::brokenGzip,
       "invalid block type"},
      {"bytes after it", gzipOf(tar) + "junk", Reading::brokenGzip, "4 bytes after the end of the gzip stream"},
      {"of nothing", gzipOf(""), Reading::nothing, ""},
      {"of text", gzipOf("archive of alpine:3\n"), Reading::notTar, ""},
      {"of a tar cut short", gzipOf(tar.substr(0, 1600)), Reading::brokenTar, "a tar that ends inside b"},
      {"of a tar cut in a header", gzipOf(tar.substr(0, 1200)), Reading::brokenTar,
       "a tar that ends inside the header after a"},
      {"of a tar without its end", gzipOf(tarOf({{"a", "a"}}, false)), Reading::brokenTar,
       "a tar without its end-of-archive blocks"},
      {"of a tar with a broken header", gzipOf(tar.substr(0, 1024) + std::string(512, 'x')), Reading::brokenTar,
       "a tar whose header after a is not a tar header"},
  };
  for (const Case& c : cases) {
    const ImageArchive archive = read(c.bytes);
    EXPECT_EQ(archive.reading, c.reading) << c.label;
    EXPECT_EQ(archive.problem, c.problem) << c.label;
  }
}

TEST(ImageArchive, MemoryStaysBoundedWhateverTheArchiveDeclares) {
  // A layer that claims 100 GB: its body is skipped, never kept, and the
  // archive ends inside it. The size needs base-256, as in GNU tar and Go.
  const ImageArchive huge = read(gzipOf(tarOf({{"x/layer.tar", "abc", '0', "", 100'000'000'000}}, false)));
  EXPECT_EQ(huge.reading, Reading::brokenTar);
  EXPECT_EQ(huge.problem, "a tar that ends inside x/layer.tar");

  // A manifest.json larger than its bound is read past, not kept; so is a
  // blob larger than a manifest can be.
  const std::string large(kMaxArchiveJsonBytes + 1, ' ');
  const ImageArchive manifest = read(gzipOf(tarOf({
      {"manifest.json", large},
      {"blobs/sha256/" + std::string(64, 'b'), "{" + std::string(kMaxArchiveBlobJsonBytes, ' ') + "}"},
  })));
  EXPECT_EQ(manifest.reading, Reading::whole) << manifest.problem;
  EXPECT_TRUE(manifest.manifest.present);
  EXPECT_EQ(manifest.manifest.problem, "larger than the 4194304 bytes read of it (4194305 bytes)");
  EXPECT_TRUE(manifest.blobs.empty());

  // A PAX record or GNU long name of more than 1 MiB, as Go's reader refuses.
  const ImageArchive record = read(gzipOf(tarOf({{"././@LongLink", "", 'L', "", 2 << 20}}, false)));
  EXPECT_EQ(record.reading, Reading::brokenTar);
  EXPECT_EQ(record.problem, "a tar with a header record of 2097152 bytes, more than 1048576 bytes");

  // More entries than a saved image has: the reading ends there.
  std::vector<TarEntry> many(kMaxArchiveEntries + 1, TarEntry{"f", ""});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = std::to_string(i);
  const ImageArchive crowded = read(gzipOf(tarOf(many)));
  EXPECT_EQ(crowded.reading, Reading::tooManyEntries);
  EXPECT_LE(crowded.names.size(), kMaxArchiveEntries);
}

TEST(ImageArchive, JsonThatIsNotAManifestSaysSo) {
  struct Case {
    std::string manifest, problem;
  } cases[] = {
      {"[{\"Config\":", "not JSON"},
      {"{}", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"Layers\":\"l\"}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"RepoTags\":[1],\"Layers\":[]}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"RepoTags\":null,\"Layers\":[]}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"RepoTags\":null,\"Layers\":[]}]", ""},
      {"[]", ""},
  };
  for (const Case& c : cases) {
    const ImageArchive archive = read(gzipOf(tarOf({{"manifest.json", c.manifest}, {"index.json", "[]"}})));
    EXPECT_EQ(archive.manifest.problem, c.problem) << c.manifest;
    EXPECT_EQ(archive.index.problem, "not an OCI index (a JSON object with a list of manifests, each with its digest)");
  }
}

TEST(ImageArchive, StopsWhenAskedBetweenBlocks) {
  int asked = 0;
  const ImageArchive archive = readImageArchive(StringBytes(gzipOf(testing::savedImageTar("alpine:3"))), [&] {
    ++asked;
    return true;
  });
  EXPECT_EQ(archive.reading, Reading::stopped);
  EXPECT_EQ(asked, 1);

  // A few bytes of gzip can hold a great many zeros: it is asked again after
  // every 16 MiB decompressed, not only before each block of the file.
  const std::string zeros = gzipOf(tarOf({{"layer.tar", std::string(100 << 20, '\0')}}));
  ASSERT_LT(zeros.size(), 1u << 20);
  asked = 0;
  const ImageArchive bomb = readImageArchive(StringBytes(zeros), [&] { return ++asked == 3; });
  EXPECT_EQ(bomb.reading, Reading::stopped);
  EXPECT_EQ(asked, 3);
  EXPECT_LT(bomb.tarBytes, 40u << 20);
}

}  // namespace
}  // namespace tarvane
