// The reader of image archives on small hand-made ones: what it keeps of the
// tar (entries, links, how each file begins, the JSON files' facts), how far
// it reads a broken one, what it refuses because an engine would read it
// otherwise, and its bound whatever sizes the archive declares. The rule
// that judges what it read is archive_check_test.cpp.

#include "cmd/generator/formats/image_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/image_archive_fixture.h"

namespace tarvane {
namespace {

using testing::gzipOf;
using testing::paxRecords;
using testing::TarEntry;
using testing::tarOf;
using Reading = ImageArchive::Reading;

ImageArchive read(const std::string& bytes) { return readImageArchive(StringBytes(bytes)); }

TEST(ImageArchive, ReadsDockersManifestAndHoldsItsFilesThroughLinks) {
  // Podman's docker-archive: the layer in the top directory, a link to it
  // from the layer's own directory.
  const std::string layer = "f41db27893eef2476ed38670980e3e7bb294b7232df7976092f4759a81ff76fc";
  const ImageArchive archive = read(gzipOf(tarOf({
      {layer + ".tar", tarOf({{"hello", "hello"}})},
      {"c8db9025e8bc.json", R"({"rootfs":{"type":"layers","diff_ids":["sha256:1"]}})"},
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
  EXPECT_EQ(archive.file("ea895ab89324/layer.tar")->start, LayerStart::tar);
  EXPECT_TRUE(archive.holds("./ea895ab89324/VERSION"));
  EXPECT_FALSE(archive.holds("ea895ab89324")) << "a directory is no file";
  EXPECT_FALSE(archive.holds("missing.tar"));
  ASSERT_NE(archive.jsonOf("c8db9025e8bc.json"), nullptr);
  EXPECT_EQ(archive.jsonOf("c8db9025e8bc.json")->diffIds, 1u);
}

TEST(ImageArchive, ReadsTheOciIndexAndTheManifestsItsBlobsHold) {
  const ImageArchive archive = read(gzipOf(testing::tarOf(testing::ociImageEntries("alpine:3"))));
  EXPECT_EQ(archive.reading, Reading::whole) << archive.problem;
  ASSERT_TRUE(archive.index.present);
  EXPECT_EQ(archive.index.problem, "");
  EXPECT_EQ(archive.index.content, (std::vector<IndexEntry>{{"application/vnd.oci.image.manifest.v1+json",
                                                             "sha256:" + std::string(testing::kFixtureManifestId),
                                                             "docker.io/library/alpine:3", "3"}}));
  const JsonFacts* manifest = archive.jsonOf("blobs/sha256/" + std::string(testing::kFixtureManifestId));
  ASSERT_NE(manifest, nullptr);
  ASSERT_TRUE(manifest->manifest);
  EXPECT_EQ(manifest->manifest->config, "sha256:" + std::string(testing::kFixtureConfigId));
  EXPECT_EQ(manifest->manifest->layers, std::vector<std::string>{"sha256:" + std::string(testing::kFixtureLayerId)});
  const JsonFacts* config = archive.jsonOf("blobs/sha256/" + std::string(testing::kFixtureConfigId));
  ASSERT_NE(config, nullptr);
  EXPECT_FALSE(config->manifest) << "a config is no manifest";
  EXPECT_EQ(config->diffIds, 1u);
  EXPECT_EQ(archive.jsonOf("blobs/sha256/" + std::string(testing::kFixtureLayerId)), nullptr) << "a layer is no JSON";
  EXPECT_EQ(archive.manifest.content.size(), 1u);
}

TEST(ImageArchive, ReadsTheNamesThatGoAndGnuTarWriteInExtraRecords) {
  const std::string deep = std::string(120, 'd') + "/layer.tar";
  const std::string longer = std::string(130, 'l') + "/layer.tar";
  const ImageArchive archive = read(gzipOf(tarOf({
      {"PaxHeaders/x", paxRecords({{"path", deep}, {"mtime", "1700000000.5"}}), 'x'},
      {"truncated-by-ustar", "a"},
      {"././@LongLink", longer + std::string(1, '\0'), 'L'},
      {"truncated-too", "b"},
      {"old/", "", '\0'},  // a directory, as Go reads a regular file of the old kind named so
  })));
  EXPECT_EQ(archive.reading, Reading::whole) << archive.problem;
  EXPECT_TRUE(archive.holds(deep));
  EXPECT_TRUE(archive.holds(longer));
  EXPECT_FALSE(archive.holds("truncated-by-ustar"));
  EXPECT_EQ(archive.entries.at("old").kind, ArchiveEntry::Kind::directory);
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

// `tar` with the header at `offset` changed at `field` to `bytes`, its
// checksum made to match again.
std::string withHeaderField(std::string tar, std::size_t offset, std::size_t field, const std::string& bytes) {
  tar.replace(offset + field, bytes.size(), bytes);
  tar.replace(offset + 148, 8, 8, ' ');
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[offset + i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  tar.replace(offset + 148, 7, std::string(digits, 6) + '\0');
  return tar;
}

TEST(ImageArchive, RefusesWhatAnEnginesLoadWouldReadOtherwise) {
  const std::string file = tarOf({{"a", "a"}}, false);
  const std::string sparse = paxRecords({{"GNU.sparse.major", "1"},
                                         {"GNU.sparse.minor", "0"},
                                         {"GNU.sparse.name", "manifest.json"},
                                         {"GNU.sparse.realsize", "2"}});
  struct Case {
    std::string label, tar;
    Reading reading;
    std::string problem;
  } cases[] = {
      // Docker's load writes each entry to its path, the later over the
      // earlier; Podman's reads the first of a name.
      {"a second manifest.json", tarOf({{"manifest.json", "[]"}, {"manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with manifest.json twice"},
      {"one name spelled two ways", tarOf({{"manifest.json", "[]"}, {"./manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with manifest.json twice"},
      {"a name below a link", tarOf({{"m", "", '2', "."}, {"m/manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with m/manifest.json below the link m"},
      {"a name below a file", tarOf({{"a", "a"}, {"a/b", "b"}}), Reading::ambiguousTar,
       "a tar with a/b below the file a"},
      {"a file where a directory was", tarOf({{"d/x", "x"}, {"d", "d"}}), Reading::ambiguousTar,
       "a tar with d over the directory of earlier entries"},
      {"an absolute name", tarOf({{"/manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with an entry outside its top directory (/manifest.json)"},
      {"a name above the top", tarOf({{"x/../../manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with an entry outside its top directory (x/../../manifest.json)"},
      // What an image never holds, or Go reads as another file.
      {"a sparse file", tarOf({{"layer.tar", "", 'S'}}), Reading::ambiguousTar, "a tar with a sparse file (layer.tar)"},
      {"PAX records of a sparse file named manifest.json",
       tarOf({{"a", "a"}, {"PaxHeaders/x", sparse, 'x'}, {"GNUSparseFile.0/x", "[]"}}), Reading::ambiguousTar,
       "a tar with the PAX records of a sparse file after a"},
      {"a global PAX header", tarOf({{"pax_global_header", paxRecords({{"comment", "x"}}), 'g'}}),
       Reading::ambiguousTar, "a tar with a global PAX header"},
      {"a named pipe", tarOf({{"fifo", "", '6'}}), Reading::ambiguousTar, "a tar with a named pipe (fifo)"},
      {"a device", tarOf({{"null", "", '3'}}), Reading::ambiguousTar, "a tar with a character device (null)"},
      {"a contiguous file", tarOf({{"c", "c", '7'}}), Reading::ambiguousTar, "a tar with a contiguous file (c)"},
      {"a volume label", tarOf({{"label", "", 'V'}}), Reading::ambiguousTar, "a tar with an entry of type 'V' (label)"},
      // Go reads one zero block followed by a header as an invalid header,
      // and stops at two zero blocks: nothing may follow.
      {"an entry after one zero block", file + std::string(512, '\0') + tarOf({{"manifest.json", "[]"}}),
       Reading::ambiguousTar, "a tar with data after its end-of-archive block"},
      {"an entry after the end", tarOf({{"a", "a"}}) + tarOf({{"manifest.json", "[]"}}), Reading::ambiguousTar,
       "a tar with data after its end-of-archive block"},
      {"zeros after the end, as GNU tar pads to 10240 bytes", tarOf({{"a", "a"}}) + std::string(8192, '\0'),
       Reading::whole, ""},
      {"one zero block, and the end", file + std::string(512, '\0'), Reading::whole, ""},
      // Fields and records that Go's reader refuses.
      {"a PAX mtime Go refuses", tarOf({{"PaxHeaders/a", paxRecords({{"mtime", "soon"}}), 'x'}, {"a", "a"}}),
       Reading::brokenTar, "a tar with a PAX mtime that Go refuses"},
      {"a PAX size below zero", tarOf({{"PaxHeaders/a", paxRecords({{"size", "-1"}}), 'x'}, {"a", "a"}}),
       Reading::brokenTar, "a tar with a PAX size that Go refuses"},
      {"a PAX record without its line feed", tarOf({{"PaxHeaders/a", "9 path=a ", 'x'}, {"a", "a"}}),
       Reading::brokenTar, "a tar with PAX records that cannot be read"},
      {"a mode that is not octal", withHeaderField(tarOf({{"a", "a"}, {"b", "b"}}), 1024, 100, "0000009"),
       Reading::brokenTar, "a tar whose header after a is not a tar header"},
  };
  for (const Case& c : cases) {
    const ImageArchive archive = read(gzipOf(c.tar));
    EXPECT_EQ(archive.reading, c.reading) << c.label;
    EXPECT_EQ(archive.problem, c.problem) << c.label;
  }
}

TEST(ImageArchive, ReadsHowEveryFileBegins) {
  const std::string tar = tarOf({{"hello", "hello"}});
  struct Case {
    std::string label, bytes;
    LayerStart start;
  } cases[] = {
      {"a tar", tar, LayerStart::tar},
      {"an empty tar", std::string(1024, '\0'), LayerStart::tar},
      {"no bytes", "", LayerStart::tar},
      {"gzip-compressed", gzipOf(tar), LayerStart::gzipTar},
      {"an empty tar gzip-compressed", gzipOf(std::string(1024, '\0')), LayerStart::gzipTar},
      {"zstd-compressed", std::string("\x28\xb5\x2f\xfd", 4) + std::string(600, 'z'), LayerStart::zstd},
      {"random bytes", std::string(4096, '\x5a'), LayerStart::notTar},
      {"random bytes gzip-compressed", gzipOf(std::string(4096, '\x5a')), LayerStart::notTar},
      {"a damaged gzip stream", gzipOf(tar).substr(0, 12) + std::string(100, '\xff'), LayerStart::notTar},
      {"a few bytes", "tar", LayerStart::notTar},
      {"a zero block, then a header", std::string(512, '\0') + tar, LayerStart::notTar},
  };
  for (const Case& c : cases) {
    const ImageArchive archive = read(gzipOf(tarOf({{"layer", c.bytes}})));
    ASSERT_EQ(archive.reading, Reading::whole) << c.label << ": " << archive.problem;
    EXPECT_EQ(archive.file("layer")->start, c.start) << c.label;
    // However the bytes come: one at a time.
    LayerStartReader bytewise;
    for (char byte : c.bytes) bytewise.take(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.finish(), c.start) << c.label << ", a byte at a time";
  }
}

TEST(ImageArchive, EveryByteKeptCountsAgainstOneBound) {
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
      {"blobs/sha256/" + std::string(64, 'b'), "{" + large + "}"},
  })));
  EXPECT_EQ(manifest.reading, Reading::whole) << manifest.problem;
  EXPECT_TRUE(manifest.manifest.present);
  EXPECT_EQ(manifest.manifest.problem, "larger than the 4194304 bytes read of it (4194305 bytes)");
  EXPECT_TRUE(manifest.json.empty());

  // A PAX record or GNU long name of more than 1 MiB, as Go's reader refuses.
  const ImageArchive record = read(gzipOf(tarOf({{"././@LongLink", "", 'L', "", 2 << 20}}, false)));
  EXPECT_EQ(record.reading, Reading::brokenTar);
  EXPECT_EQ(record.problem, "a tar with a header record of 2097152 bytes, more than 1048576 bytes");

  // Names, link targets and JSON facts past the bound: the reading ends there.
  std::vector<TarEntry> many;
  for (std::size_t i = 0; i < kMaxArchiveKeptBytes / 2000; ++i) {
    many.emplace_back("././@LongLink", std::to_string(i) + std::string(2000, 'n'), 'L');
    many.emplace_back("f", "");
  }
  const ImageArchive crowded = read(gzipOf(tarOf(many)));
  EXPECT_EQ(crowded.reading, Reading::beyondBound) << "names count";
  EXPECT_LT(crowded.entries.size(), many.size() / 2);
  // Link targets of 1 MiB (1,500 took 1.5 GB when they did not count), and
  // 40 manifest.json entries of 4 MB (654 MB when each was kept): the facts
  // of the first alone pass the bound (tests/faults_test.cpp measures the
  // peak of both).
  EXPECT_EQ(read(testing::linkTargetsArchive(16)).reading, Reading::beyondBound) << "link targets count";
  EXPECT_EQ(read(testing::repeatedManifestsArchive()).reading, Reading::beyondBound) << "the facts of manifests count";
  std::string entries;
  for (int i = 0; i < 180'000; ++i) entries += R"({"digest":"sha256:1"},)";
  const ImageArchive facts =
      read(gzipOf(tarOf({{"index.json", R"({"manifests":[)" + entries + R"({"digest":"1"}]})"}})));
  EXPECT_EQ(facts.reading, Reading::beyondBound) << "the facts of a JSON file count";
}

TEST(ImageArchive, JsonIsReadAsGoReadsIt) {
  struct Case {
    std::string manifest, problem;
    std::size_t images = 0;
  } manifests[] = {
      {"[{\"Config\":", "not JSON"},
      {"{}", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"Layers\":\"l\"}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"RepoTags\":[1],\"Layers\":[]}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"RepoTags\":null,\"Layers\":[]}]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[null]", "not a JSON array of {Config, RepoTags, Layers}"},
      {"[{\"Config\":\"c.json\",\"RepoTags\":null,\"Layers\":[]}]", "", 1},
      {"[]", ""},
      // Go matches a key with a field whatever its case, "ſ" for "s".
      {"[{\"config\":\"c.json\",\"REPOTAGS\":[\"x:1\"],\"layers\":[]}]", "", 1},
      {"[{\"Config\":\"a.json\",\"config\":\"b.json\",\"RepoTags\":[],\"Layers\":[]}]",
       "a JSON object that gives config twice"},
      {"[{\"Config\":\"c.json\",\"RepoTags\":[\"x:1\"],\"RepoTag\xc5\xbf\":[\"y:1\"],\"Layers\":[]}]",
       "a JSON object that gives RepoTag\xc5\xbf twice"},
      // Members it does not read may repeat.
      {"[{\"Config\":\"c.json\",\"Layers\":[],\"Other\":{\"a\":1,\"a\":2},\"other\":0}]", "", 1},
      {"\xef\xbb\xbf[]", "not JSON"},
      {std::string(10001, '['), "nested deeper than 10000 levels, which Go refuses"},
  };
  for (const Case& c : manifests) {
    const ImageArchive archive = read(gzipOf(tarOf({{"manifest.json", c.manifest}, {"index.json", "[]"}})));
    EXPECT_EQ(archive.manifest.problem, c.problem) << c.manifest;
    EXPECT_EQ(archive.manifest.content.size(), c.images) << c.manifest;
    EXPECT_EQ(archive.index.problem, kNotAnIndex);
  }
  struct IndexCase {
    std::string index, problem;
    std::string imageName;
  } indexes[] = {
      {R"({"manifests":[{"digest":"sha256:a","annotations":{"io.containerd.image.name":"x:1"}}]})", "", "x:1"},
      {R"({"Manifests":[{"Digest":"sha256:a","annotations":{"io.containerd.image.name":"x:1"}}]})", "", "x:1"},
      // An annotation is a map's key: compared as it stands.
      {R"({"manifests":[{"digest":"sha256:a","annotations":{"IO.containerd.image.name":"x:1"}}]})", "", ""},
      {R"({"manifests":[{"digest":"sha256:a","annotations":{"io.containerd.image.name":"x:1",)"
       R"("io.containerd.image.name":"y:1"}}]})",
       "a JSON object that gives io.containerd.image.name twice", ""},
      {R"({"manifests":[{"digest":"sha256:a","digesT":"sha256:b"}]})", "a JSON object that gives digesT twice", ""},
      {R"({"manifests":[{"mediaType":"x"}]})", std::string(kNotAnIndex), ""},
  };
  for (const IndexCase& c : indexes) {
    const ImageArchive archive = read(gzipOf(tarOf({{"index.json", c.index}})));
    EXPECT_EQ(archive.index.problem, c.problem) << c.index;
    if (c.problem.empty()) {
      ASSERT_EQ(archive.index.content.size(), 1u) << c.index;
      EXPECT_EQ(archive.index.content[0].imageName, c.imageName) << c.index;
    }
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
