// The check of the image archive after an embedding build: which archives
// hold the image the recipe saved, and the whole text for each that does
// not. The archives are hand-made (testsupport/image_archive_fixture.h) in
// the layouts measured on the engines: Docker 20.10 and Podman 4.3 write
// manifest.json with the image's files in the top directory; Docker 26 (both
// image stores) writes the OCI layout with manifest.json beside index.json,
// the containerd image store with its layers gzip-compressed.

#include "cmd/generator/after_build/archive_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/image_archive_fixture.h"
#include "testsupport/testsupport.h"

namespace tarvane {
namespace {

using testing::gzipOf;
using testing::paxRecords;
using testing::TarEntry;
using testing::tarOf;

// Feeds hand-made archives to the check and compares whole messages, where an empty one means that
// the archive is accepted. Cases start from a good list of tar entries, alter it with the small
// helpers below, pack it with tarOf and gzipOf, and pass the bytes to this function, which reads
// and judges them in memory. Nested indexes are also walked with a callback that counts how often
// it is asked. Another test takes the route from a directory on disk, and the last one holds the
// table of rules against the list of problems.
std::string mismatchOf(const std::string& bytes, const std::string& image) {
  return archiveMismatch(readImageArchive(StringBytes(bytes)), savedImageOf(image));
}

// `entries` without the one named `name`.
std::vector<TarEntry> without(std::vector<TarEntry> entries, const std::string& name) {
  // The list is taken by value, so the shared fixture stays whole. A name that does not occur
  // removes nothing and raises no failure, so a misspelt one would leave the good archive under
  // test.
  std::erase_if(entries, [&](const TarEntry& entry) { return entry.name == name; });
  return entries;
}

// `entries` with the body of `name` changed by `change`.
template <typename Change>
std::vector<TarEntry> changed(std::vector<TarEntry> entries, const std::string& name, Change change) {
  // The change gets the body by reference and edits it in place, while the name and position of
  // the entry stay. Should the name occur twice, both bodies change.
  for (TarEntry& entry : entries) {
    if (entry.name == name) change(entry.body);
  }
  return entries;
}

// `text` with `from` replaced by `to`, once.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Text without the searched part comes back unchanged, so each use depends on the exact spelling
  // in the fixture's JSON. When the part occurs several times, the first place is the one that
  // changes.
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The fixture's IDs are kept as strings so that paths and JSON can be joined with plus signs.
const std::string kConfig(testing::kFixtureConfigId);
const std::string kLayer(testing::kFixtureLayerId);
const std::string kManifest(testing::kFixtureManifestId);
// The OCI layout keeps a blob under the hex digits of its digest, so this followed by an ID is the
// name of a tar entry.
const std::string kBlobs = "blobs/sha256/";

// A manifest.json alone, its image named `tag`, as Podman writes it.
std::string podman(const std::string& tag) {
  // The config lists one diff_id and the manifest one layer, and that layer is itself a tar. The
  // image is therefore whole, and the tag alone decides whether it is accepted.
  return gzipOf(tarOf({{kConfig + ".json", R"({"rootfs":{"type":"layers","diff_ids":["sha256:1"]}})"},
                       {kLayer + ".tar", tarOf({{"hello", "hello"}})},
                       {"manifest.json", R"([{"Config":")" + kConfig + R"(.json","RepoTags":[")" + tag +
                                             R"("],"Layers":[")" + kLayer + R"(.tar"]}])"}}));
}

// Covers two conversions: a name without a tag gains :latest, and an ID keeps its text while its
// hex digits go to id. In localhost:5000/team/app the colon belongs to the port, so the name still
// counts as untagged.
TEST(SavedImage, IsWhatTheRecipeHandsDockerSave) {
  // Exactly 64 hex digits, the length at which a bare word is taken as an ID; the eight of
  // 0123abcd are too few and make it a repository name.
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

// Each case pairs an archive with the name or ID the user would give, which need not be spelled as
// in the archive: docker.io/library/alpine:3 answers to alpine:3.
TEST(ArchiveCheck, AcceptsTheImageAsEachEngineNamesIt) {
  const auto docker = [](const std::string& saved) { return gzipOf(tarOf(testing::savedImageEntries(saved))); };
  const auto oci = [](const std::string& saved) { return gzipOf(tarOf(testing::ociImageEntries(saved))); };
  // The layer blob as the containerd image store may keep it.
  const auto ociLayer = [](const std::string& layer) {
    // An empty argument means the fixture's own layer, gzip-compressed; any other argument becomes
    // the blob as it stands. The entry name does not change, so these cases are about how a layer
    // begins and not about its digest.
    return gzipOf(tarOf(changed(testing::ociImageEntries("x:1"), kBlobs + kLayer,
                                [&](std::string& body) { body = layer.empty() ? gzipOf(body) : layer; })));
  };
  // An index.json alone, as Podman's OCI archive writes it: the reference
  // in org.opencontainers.image.ref.name.
  const auto ociOnly = [](const std::string& refName) {
    // This annotation is taken out below, because with it in place the image would be recognised
    // by its full name and the reference would go untested.
    const std::string name = R"("io.containerd.image.name":"docker.io/library/x:1",)";
    return gzipOf(
        tarOf(changed(without(testing::ociImageEntries("x:1"), "manifest.json"), "index.json", [&](std::string& body) {
          // The inner call drops the full name. The outer one then finds the value 1 that closes
          // the annotations and puts the wanted reference there, either a full name or the bare
          // tag.
          body = replaced(replaced(body, name, ""), "\"1\"}", "\"" + refName + "\"}");
        })));
  };
  // The zstd case has the four magic bytes and then filler that is no zstd data, which is enough
  // because such a layer is not decompressed. The empty layer is 1024 zero bytes, the two blocks
  // of 512 that end a tar with no entries.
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
      {"Docker 26 containerd store, by ID", oci("sha256:9999"), "sha256:" + kManifest.substr(0, 12)},
      {"Docker 26 containerd store, a gzip-compressed layer", ociLayer(""), "x:1"},
      {"a zstd-compressed layer", ociLayer(std::string("\x28\xb5\x2f\xfd", 4) + std::string(100, 'z')), "x:1"},
      {"an empty layer", ociLayer(std::string(1024, '\0')), "x:1"},
      {"Podman, in full", podman("docker.io/library/alpine:3"), "alpine:3"},
      {"Podman, a name given with localhost/", podman("localhost/team/app:1"), "localhost/team/app:1"},
      {"Podman's OCI archive, the reference", ociOnly("docker.io/library/x:1"), "x:1"},
      {"an OCI archive, the tag alone", ociOnly("1"), "x:1"},
  };
  // The label is printed on failure, as the archive itself is binary and would not tell the cases
  // apart.
  for (const Case& c : cases) EXPECT_EQ(mismatchOf(c.archive, c.image), "") << c.label;
}

// The messages are compared in full, so a change of wording in the table of rules has to be made
// here too. The fragments below are spelled out rather than taken from the table, or the test
// would compare the table with itself.
TEST(ArchiveCheck, SaysWhatTheArchiveHoldsAndTheLikelyCause) {
  // The middle of the message for cases that ask for localhost/x:1. Those that ask for another
  // image, or find one incomplete, write this part out themselves.
  const std::string saved = ", not the image localhost/x:1 saved by docker save: ";
  const std::string notSaving = "DOCKER ran a program that ended with 0 without saving the image";
  const std::string other = "DOCKER saved another image than the one it was asked for";
  const std::string notAnImage = "DOCKER ran a program that wrote something other than an image";
  const std::string readOtherwise =
      "a program other than the engine's save wrote or changed it, and an engine's load would read it otherwise than "
      "this check";
  const std::string noLoad = "the program that saved it wrote an image that no engine loads";
  const std::string disagreeing =
      "a program other than the engine's save wrote or changed it: Docker's containerd image store loads what "
      "index.json names, the other engines what manifest.json names";
  const std::vector<TarEntry> image = testing::savedImageEntries("localhost/x:1");
  // Kept uncompressed because it is used in several ways: as a file that is no gzip, cut after
  // compression to 100 bytes, and cut before it to 3200. The latter is six blocks of 512 and 128
  // bytes more, so the tar ends inside an entry and not between two.
  const std::string good = tarOf(image);
  std::vector<TarEntry> twoImages = testing::savedImageEntries("localhost/y:1");
  // The last entry of the fixture is repositories; it gets a neutral name, so that nothing but the
  // manifest speaks of images.
  twoImages.back().name = "extra";
  // Relies on the fixture's order, in which the sixth entry is manifest.json. Its two images have
  // four names between them, one more than the message lists: a:1, b:2, c:1 and 1 more.
  twoImages[5].body = R"([{"Config":"a.json","RepoTags":["a:1","b:2"],"Layers":[]},)"
                      R"({"Config":"c.json","RepoTags":["c:1","d:1"],"Layers":[]}])";
  // Uses the same config and layer as the good image, so everything it names is in the archive.
  // What the three cases with it test is therefore the second manifest itself and not a missing
  // file.
  const std::string otherManifest = R"([{"Config":")" + kConfig +
                                    R"(.json","RepoTags":["localhost/other:1"],"Layers":[")" + kLayer +
                                    R"(/layer.tar"]}])";
  std::vector<TarEntry> sparse = image;
  // The PAX header applies to the entry after it. A reader that knows sparse files takes that
  // entry as manifest.json, another sees GNUSparseFile.0/manifest, and so two engines could load
  // different images from one tar.
  sparse.insert(sparse.end(), {{"PaxHeaders/x",
                                paxRecords({{"GNU.sparse.major", "1"},
                                            {"GNU.sparse.minor", "0"},
                                            {"GNU.sparse.name", "manifest.json"},
                                            {"GNU.sparse.realsize", std::to_string(otherManifest.size())}}),
                                'x'},
                               {"GNUSparseFile.0/manifest", otherManifest}});
  const std::vector<TarEntry> oci = testing::ociImageEntries("localhost/x:1");
  struct Case {
    std::string label, archive, text;
    // Cases that leave out the last field ask for this image, which is also the one that the
    // fragment saved names.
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
      // Docker 20.10 loads the image of the later manifest.json; so it does
      // of a sparse file that Go names manifest.json.
      {"a second manifest.json naming another image", gzipOf(tarOf([&] {
         // The first manifest.json still names the right image, so a check that stopped at the
         // first would accept this archive.
         std::vector<TarEntry> twice = image;
         twice.emplace_back("manifest.json", otherManifest);
         return twice;
       }())),
       "holds a tar with manifest.json twice" + saved + readOtherwise},
      {"a sparse file that Go names manifest.json", gzipOf(tarOf(sparse)),
       "holds a tar with the PAX records of a sparse file after repositories" + saved + readOtherwise},
      {"an entry after the end of the tar", gzipOf(good + tarOf({{"manifest.json", otherManifest}})),
       "holds a tar with data after its end-of-archive block" + saved + readOtherwise},
      {"a named pipe", gzipOf(tarOf({{"fifo", "", '6'}})),
       "holds a tar with a named pipe (fifo)" + saved + readOtherwise},
      {"link targets beyond the bound", testing::linkTargetsArchive(16),
       "holds a tar whose names, link targets and JSON come to more than 8 MiB" + saved + notAnImage},
      {"a manifest that is no JSON", gzipOf(tarOf({{"manifest.json", "["}})),
       "holds a manifest.json that is not JSON" + saved + notAnImage},
      {"a manifest of 5 MiB", gzipOf(tarOf({{"manifest.json", std::string(5 << 20, ' ')}})),
       "holds a manifest.json that is larger than the 4194304 bytes read of it (5242880 bytes)" + saved + notAnImage},
      {"a manifest that gives a field twice, as Go reads keys",
       gzipOf(tarOf(
           changed(image, "manifest.json",
                   [](std::string& body) { body = replaced(body, "\"RepoTags\"", "\"repoTags\":[],\"RepoTags\""); }))),
       "holds a manifest.json that is a JSON object that gives RepoTags twice" + saved + notAnImage},
      // Docker 26 with the containerd image store loads what index.json names.
      {"an index.json that names another image than manifest.json",
       gzipOf(tarOf(changed(oci, "index.json",
                            [](std::string& body) { body = replaced(body, "localhost/x:1", "localhost/other:1"); }))),
       "holds a manifest.json and an index.json that disagree: manifest.json names localhost/x:1, index.json does "
       "not" +
           saved + disagreeing},
      {"an index.json that gives the image other layers",
       gzipOf(tarOf(changed(oci, "manifest.json",
                            [](std::string& body) { body = replaced(body, "\"Layers\":[", "\"Layers\":[\"x\","); }))),
       "holds a manifest.json and an index.json that disagree: they give localhost/x:1 another config or other "
       "layers" +
           saved + disagreeing},
      {"a name twice in manifest.json",
       gzipOf(tarOf(changed(image, "manifest.json",
                            [](std::string& body) {
                              // Both names belong to one entry and so to the same image; the
                              // repetition alone is enough to be refused.
                              body = replaced(body, "\"localhost/x:1\"", "\"localhost/x:1\",\"localhost/x:1\"");
                            }))),
       "holds the image localhost/x:1 twice in manifest.json" + saved +
           "a program other than the engine's save wrote it, and an engine takes one of them, which need not be the "
           "one this check reads"},
      {"two images of the ID",
       gzipOf(tarOf(changed(testing::savedImageEntries("sha256:0123"), "manifest.json",
                            [](std::string& body) {
                              // Cutting the first and last character takes off the brackets of the
                              // array, so that [A] becomes [A,B]. B is A with its first 0123
                              // turned into 0123f, which leaves two different images that both
                              // begin with the ID asked for.
                              body = "[" + body.substr(1, body.size() - 2) + "," +
                                     replaced(body.substr(1, body.size() - 2), "0123", "0123f") + "]";
                            }))),
       "holds 2 images of the ID 0123, not the image sha256:0123 saved by docker save: a program other than the "
       "engine's save wrote it, and an engine takes one of them, which need not be the one this check reads",
       "sha256:0123"},
      {"another image", gzipOf(tarOf(testing::savedImageEntries("alpine:3"))),
       "holds the image alpine:3" + saved + other},
      {"the same name in another registry", gzipOf(good),
       "holds the image localhost/x:1, not the image localhost:5000/x:1 saved by docker save: " + other,
       "localhost:5000/x:1"},
      {"several other images", gzipOf(tarOf(twoImages)), "holds the images a:1, b:2, c:1 and 1 more" + saved + other},
      {"an untagged image of another ID", gzipOf(tarOf(testing::savedImageEntries("sha256:beef"))),
       "holds an untagged image (config beef00000000), not the image sha256:0123 saved by docker save: " + other,
       "sha256:0123"},
      {"an empty manifest", gzipOf(tarOf({{"manifest.json", "[]"}})),
       "holds an image manifest that names no image" + saved + other},
      // Docker's save of "cafe" saves every tag of the repository; the
      // launcher's docker run cafe runs cafe:latest.
      {"a repository named in hex", gzipOf(tarOf(testing::savedImageEntries("cafe:1"))),
       "holds the image cafe:1, not the image cafe:latest saved by docker save: " + other, "cafe"},
      // Docker runs tarvane-test:1 of docker.io, not the image Podman saved.
      {"a name Podman completed with localhost/", podman("localhost/tarvane-test:1"),
       "holds the image localhost/tarvane-test:1, not the image tarvane-test:1 saved by docker save: Podman completed "
       "the name with localhost/ from its own store, and Docker would run tarvane-test:1 of docker.io instead: give "
       "--image localhost/tarvane-test:1",
       "tarvane-test:1"},
      {"a missing layer", gzipOf(tarOf(without(image, kLayer + "/layer.tar"))),
       "holds an image without 1 of the 2 files its manifest.json names (" + kLayer +
           "/layer.tar), not the whole image localhost/x:1 saved by docker save: the program that saved it left out "
           "part of the image"},
      {"a missing OCI blob", gzipOf(tarOf(without(without(oci, "manifest.json"), kBlobs + kManifest))),
       "holds an image without 1 file that its index.json names (blobs/sha256/" + kManifest +
           "), not the whole image localhost/x:1 saved by docker save: the program that saved it left out part of "
           "the image"},
      // The loads fail: "layers length mismatch", "ApplyLayer … invalid tar header".
      {"more layers in the config than in the manifest",
       gzipOf(tarOf(
           changed(image, kConfig + ".json",
                   [](std::string& body) { body = replaced(body, "\"diff_ids\":[", "\"diff_ids\":[\"sha256:0\","); }))),
       "holds an image whose config lists 2 layers (rootfs.diff_ids) where its manifest.json names 1" + saved + noLoad},
      {"a layer of random bytes",
       gzipOf(
           tarOf(changed(image, kLayer + "/layer.tar", [](std::string& body) { body = std::string(2048, '\x5a'); }))),
       "holds an image whose layer " + kLayer + "/layer.tar does not begin with a tar header" + saved + noLoad},
      {"a config that is no image config",
       gzipOf(tarOf(changed(image, kConfig + ".json", [](std::string& body) { body = "{}"; }))),
       "holds an image whose config " + kConfig + ".json is not an image config (rootfs.diff_ids)" + saved + noLoad},
  };
  // Reading and judging run anew for each case, and a failure prints its label and does not keep
  // the later cases from running.
  for (const Case& c : cases) EXPECT_EQ(mismatchOf(c.archive, c.image), c.text) << c.label;
}

// Indexes that point at the next many times and lead to no whole image
// took time that grows as the width to the power of the depth (five levels
// of ten: 0.56 s; of thirty: 14 s; of sixty: minutes), and heard no
// interrupt: each blob is now visited once, and the walk asks whether to
// stop as it goes, every 256 steps.
TEST(ArchiveCheck, NestedIndexesAreWalkedOnceEachAndBounded) {
  // Shared by the cases that are too deep. They name the same blob, whose number ends in 5,
  // because the walk gives up at the fifth level whether there are five or sixty.
  const std::string tooDeep =
      " that is an OCI index nested more than 4 deep, not the image x:1 saved by docker save: "
      "DOCKER ran a program that wrote something other than an image";
  // Those that reach no whole image were the slow ones.
  struct Case {
    // The cases stand on both sides of the bounds: 4 levels of 1024 pass, a fifth level fails and
    // so does a width of 1025. The last is refused although its image is whole, so the bounds hold
    // for good images too.
    int levels;
    std::size_t width;
    bool whole;
    std::string text;
  } cases[] = {
      {4, 1024, true, ""},
      {5, 10, false, "holds a blobs/sha256/1de0" + std::string(59, '0') + "5" + tooDeep},
      {5, 30, false, "holds a blobs/sha256/1de0" + std::string(59, '0') + "5" + tooDeep},
      {5, 60, false, "holds a blobs/sha256/1de0" + std::string(59, '0') + "5" + tooDeep},
      {60, 60, false, "holds a blobs/sha256/1de0" + std::string(59, '0') + "5" + tooDeep},
      {1, 1025, true,
       "holds a blobs/sha256/1de0" + std::string(59, '0') +
           "1 that is an OCI index of more than 1024 manifests, not the image x:1 saved by docker save: DOCKER ran a "
           "program that wrote something other than an image"},
  };
  for (const Case& c : cases) {
    // Counts the questions put to the callback, which measures the work of the walk without a
    // clock and so gives the same result on a slow machine.
    int asked = 0;
    // The callback compares a count that starts at 1 with zero, so it answers no each time and
    // serves to count. It is passed to the judging and not to the reading, whose questions would
    // blur the figure.
    const std::string text =
        archiveMismatch(readImageArchive(StringBytes(testing::nestedIndexArchive(c.levels, c.width, c.whole))),
                        savedImageOf("x:1"), [&] { return ++asked < 0; });
    EXPECT_EQ(text, c.text) << c.levels << " levels of " << c.width;
    // Four levels of 1024 are some four thousand steps, each index once.
    EXPECT_LE(asked, 20) << c.levels << " levels of " << c.width;
  }
  // 1024 indexes that each list one index of 1024 manifests, which each
  // would copy.
  std::vector<TarEntry> shared = without(testing::ociImageEntries("x:1"), "manifest.json");
  // Makes a digest of 64 hex digits from a letter and a number, padded with zeros. The letter,
  // from a to f, keeps the groups apart: b and 1023 give b, 59 zeros and 1023.
  const auto blob = [](char c, std::size_t i) {
    const std::string number = std::to_string(i);
    return std::string(1, c) + std::string(63 - number.size(), '0') + number;
  };
  const auto index = [](const std::vector<std::string>& digests, const std::string& type) {
    std::string text = R"({"manifests":[)";
    for (const std::string& digest : digests) {
      // The opening text is 14 characters long, so the first digest finds exactly that length and
      // gets no comma, while the later ones find more.
      text += std::string(text.size() > 14 ? "," : "") + R"({"mediaType":"application/vnd.oci.image.)" + type +
              R"(.v1+json","digest":"sha256:)" + digest + R"("})";
    }
    return text + "]}";
  };
  std::vector<std::string> wide, missing;
  // The b indexes all lead to the one c index, which lists 1024 manifests. Neither width nor depth
  // goes beyond its bound, but the paths come to 1024 times 1024, or 1048576. Sixty-four of them
  // already make 65536, so the 65th passes the bound.
  for (std::size_t i = 0; i < 1024; ++i) {
    wide.push_back(blob('b', i));
    missing.push_back(blob('d', i));
    shared.emplace_back(kBlobs + wide.back(), index({blob('c', 0)}, "index"));
  }
  // The manifests listed here are never added to the archive; what counts is how often they are
  // led to.
  shared.emplace_back(kBlobs + blob('c', 0), index(missing, "manifest"));
  shared.emplace_back(kBlobs + blob('a', 0), index(wide, "index"));
  shared = changed(shared, "index.json", [&](std::string& body) {
    // Digest and media type change together, so that the entry which named a manifest now leads to
    // the top index and says so.
    body = replaced(replaced(body, kManifest, blob('a', 0)), "image.manifest", "image.index");
  });
  EXPECT_EQ(
      mismatchOf(gzipOf(tarOf(shared)), "x:1"),
      "holds a blobs/sha256/" + blob('a', 0) +
          " that is an OCI index that leads to manifests more than 65536 times, not the image x:1 saved by docker "
          "save: DOCKER ran a program that wrote something other than an image");
  // 1024 names of manifest.json each held to 1025 manifests of index.json,
  // the one that matches last.
  std::vector<TarEntry> names = testing::ociImageEntries("x:1");
  std::vector<std::string> decoys;
  // Each decoy is a readable manifest with a config of its own and no layers, so it can be
  // compared with a name's image and found different.
  for (std::size_t i = 0; i < 1024; ++i) {
    decoys.push_back(blob('e', i));
    names.emplace_back(kBlobs + decoys.back(), R"({"config":{"digest":"sha256:)" + blob('f', i) + R"("},"layers":[]})");
  }
  names.emplace_back(kBlobs + blob('b', 0), index(decoys, "manifest"));
  // The decoys come first and the real manifest last, so that a search for the matching one passes
  // all 1024 of them before it succeeds.
  names.emplace_back(kBlobs + blob('a', 0), R"({"manifests":[{"mediaType":"application/vnd.oci.image.index.v1+json",)"
                                            R"("digest":"sha256:)" +
                                                blob('b', 0) + R"("},{"digest":"sha256:)" + kManifest + R"("}]})");
  std::string manifests = "[", entries = R"({"manifests":[)";
  // Each name leads to 1025 manifests. 1023 names make 1048575, one below the bound of 1048576,
  // and the last name brings the sum to 1049600. The single index is far below its own bound of
  // 65536, so it is the total that is refused.
  for (std::size_t i = 0; i < 1024; ++i) {
    const std::string tag = "localhost/n" + std::to_string(i) + ":1";
    // The names share one config and one layer and stand in both documents, so that apart from the
    // amount of work the two agree.
    manifests += std::string(i == 0 ? "" : ",") + R"({"Config":"blobs/sha256/)" + kConfig + R"(","RepoTags":[")" + tag +
                 R"("],"Layers":["blobs/sha256/)" + kLayer + R"("]})";
    entries += std::string(i == 0 ? "" : ",") + R"({"digest":"sha256:)" + blob('a', 0) +
               R"(","annotations":{"io.containerd.image.name":")" + tag + R"("}})";
  }
  // Both documents are replaced in one go, since a name found in one of them alone would be
  // reported as a disagreement instead.
  names = changed(changed(names, "manifest.json", [&](std::string& body) { body = manifests + "]"; }), "index.json",
                  [&](std::string& body) { body = entries + "]}"; });
  EXPECT_EQ(mismatchOf(gzipOf(tarOf(names)), "localhost/n0:1"),
            "holds a index.json that is an OCI index whose images lead to manifests more than 1048576 times, not "
            "the image localhost/n0:1 saved by docker save: DOCKER ran a program that wrote something other than an "
            "image");
  // Asked to stop, it stops, and says nothing.
  EXPECT_EQ(archiveMismatch(readImageArchive(StringBytes(testing::nestedIndexArchive(4, 1024))), savedImageOf("x:1"),
                            [] { return true; }),
            "");
  // The blob takes the place of the fixture's manifest and lists its own digest. That digest is
  // just the entry's name here, as no real content could contain its own hash.
  std::vector<TarEntry> pointingAtItself =
      changed(testing::ociImageEntries("x:1"), kBlobs + kManifest,
              [](std::string& body) { body = R"({"manifests":[{"digest":"sha256:)" + kManifest + R"("}]})"; });
  const std::string cycle = gzipOf(tarOf(changed(pointingAtItself, "index.json", [](std::string& body) {
    // The media type in index.json has to follow, since the blob it points to is now an index.
    body = replaced(body, "image.manifest", "image.index");
  })));
  // The loop is recognised as one and gets its own words, rather than being followed until the
  // bound of four levels stops it.
  EXPECT_EQ(mismatchOf(cycle, "x:1"),
            "holds a blobs/sha256/" + kManifest +
                " that is an OCI index that leads back to itself, not the image x:1 saved by docker save: DOCKER ran "
                "a program that wrote something other than an image");
}

// Goes through one directory in three states, with no archive, a wrong one and a good one. Each
// file replaces the one before, so the order of the steps matters.
TEST(ArchiveCheck, ReadsTheArchiveInTheScratchDirectoryAndNamesItsLaunchers) {
  testing::TempDir scratch("archive-check");
  // The whole text is compared, which also shows that a missing archive does not get the ending
  // about the launchers.
  EXPECT_EQ(checkImageArchive(scratch.path(), "alpine").text(),
            "image.tar.gz is missing, not the image alpine:latest saved by docker save: make ended with status 0 "
            "without running the recipe's save");
  testing::writeFile(scratch / "image.tar.gz", gzipOf(tarOf({{"layer", "layer\n"}})));
  const Error error = checkImageArchive(scratch.path(), "alpine");
  EXPECT_EQ(error.text(),
            "image.tar.gz holds a tar of 1 file and no image manifest, not the image alpine:latest saved by docker "
            "save: DOCKER ran a program that ended with 0 without saving the image; the launchers built carry it");
  // The error carries no status of its own; as the note printed on failure says, that stands for
  // status 1.
  EXPECT_EQ(error.exitStatus(), std::nullopt) << "status 1";
  testing::writeFile(scratch / "image.tar.gz", gzipOf(testing::savedImageTar("alpine")));
  // The fixture is saved under the bare name alpine and asked for by the same name, so the
  // accepted route is covered from the file on disk to the result.
  EXPECT_TRUE(checkImageArchive(scratch.path(), "alpine").ok());
}

TEST(ArchiveCheck, EveryProblemHasItsRule) {
  // The loop takes brokenImage as the last problem, so one added after it goes untested until this
  // bound is moved.
  for (int i = 0; i <= static_cast<int>(ArchiveProblem::brokenImage); ++i) {
    // A problem without a row falls back to the first row, whose number differs from i, so a
    // forgotten row fails here instead of giving a wrong message.
    EXPECT_EQ(static_cast<int>(archiveRule(static_cast<ArchiveProblem>(i)).problem), i);
  }
}

}  // namespace
}  // namespace tarvane
