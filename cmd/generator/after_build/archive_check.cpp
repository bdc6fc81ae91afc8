// The rule applied to the image archive after an embedding build, and its
// table of problems, texts and likely causes.

#include "cmd/generator/after_build/archive_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/files/files.h"

namespace tarvane {

// Turns what was read from the image archive into one line of failure, or into nothing when there
// is no complaint. The path goes from the open file to its reading, then the outcome of that
// reading, the presence and syntax of the two manifests, and last the images they name; the first
// finding ends it. A finding is a problem with its details, and this table supplies the words
// around them. Rows are looked up by their problem, so order matters just for the first, which
// also answers for a problem without a row. The stop callback reaches both the reading and the
// image search.
const ArchiveRule kArchiveRules[19] = {
    {ArchiveProblem::missing, "whether image.tar.gz is in the scratch directory", "is missing",
     "make ended with status 0 without running the recipe's save"},
    {ArchiveProblem::unreadable, "the file", "cannot be read ({})",
     "something other than the recipe wrote it while make ran"},
    {ArchiveProblem::empty, "its size", "is empty", "the gzip program on the search path wrote nothing"},
    {ArchiveProblem::notGzip, "its first two bytes, gzip's magic number", "is {}, not gzip-compressed",
     "the gzip program on the search path did not compress the save"},
    {ArchiveProblem::brokenGzip, "the gzip stream, decompressed with zlib to its end and checked by its CRC",
     "holds a damaged gzip stream ({})", "the file was changed after gzip wrote it, or the gzip program is not gzip"},
    {ArchiveProblem::truncatedGzip, "the end of the gzip stream", "holds a gzip stream cut short at {}",
     "gzip did not finish, and make went on (its errors ignored?)"},
    {ArchiveProblem::nothing, "the size of the decompressed stream", "holds an empty gzip stream",
     "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::notTar, "the first tar header of the decompressed stream", "holds {} that are not a tar",
     "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::brokenTar,
     "every tar header and record as Go's archive/tar reads it, and that the tar ends with its end-of-archive block",
     "holds {}", "the save was cut short (the engine stopped?), and make went on"},
    {ArchiveProblem::ambiguousTar,
     "that every name occurs once and below no file or link, that every entry is a file, a directory or a link (no "
     "device, named pipe or sparse file), and that only zeros follow the end of the tar",
     "holds {}",
     "a program other than the engine's save wrote or changed it, and an engine's load would read it otherwise than "
     "this check"},
    {ArchiveProblem::beyondBound, "what the reading keeps: names, link targets and the small JSON files",
     "holds a tar whose names, link targets and JSON come to more than {}",
     "DOCKER ran a program that wrote something other than an image"},
    {ArchiveProblem::noManifest, "Docker's manifest.json and the OCI layout's index.json",
     "holds a tar of {} and no image manifest", "DOCKER ran a program that ended with 0 without saving the image"},
    {ArchiveProblem::badManifest,
     "the JSON of manifest.json, index.json and the OCI indexes and manifests they lead to, as Go reads it (a field "
     "given twice refused), indexes at most 4 deep and 1024 wide, leading to manifests at most 65536 times in all",
     "holds a {} that is {}", "DOCKER ran a program that wrote something other than an image"},
    {ArchiveProblem::disagreeingIndex,
     "where both are there (Docker 25 and later), that manifest.json and index.json name the same images, each with "
     "the same config and layers",
     "holds a manifest.json and an index.json that disagree: {}",
     "a program other than the engine's save wrote or changed it: Docker's containerd image store loads what "
     "index.json names, the other engines what manifest.json names"},
    {ArchiveProblem::namedTwice, "that every name, and the ID, names one image", "holds {}",
     "a program other than the engine's save wrote it, and an engine takes one of them, which need not be the one "
     "this check reads"},
    {ArchiveProblem::otherImage, "the names in manifest.json (RepoTags) and index.json (annotations), or the ID",
     "holds {}", "DOCKER saved another image than the one it was asked for"},
    {ArchiveProblem::localName, "a name without a registry host that the archive holds only with localhost/",
     "holds the image {}",
     "Podman completed the name with localhost/ from its own store, and Docker would run {} of docker.io instead: "
     "give --image {}"},
    {ArchiveProblem::incomplete, "that the tar holds the config and every layer that the image's manifest names",
     "holds an image without {}", "the program that saved it left out part of the image"},
    {ArchiveProblem::brokenImage,
     "that the image's config lists as many layers (rootfs.diff_ids) as its manifest, and that every layer begins "
     "with a tar header (a gzip-compressed one decompressed that far, a zstd one known by its magic number)",
     "holds an image {}", "the program that saved it wrote an image that no engine loads"},
};

namespace {

// Both the path that is opened and the start of each error are built from this name, so the
// message cannot name another file than the one checked.
constexpr std::string_view kArchiveName = "image.tar.gz";

// `pattern` with each "{}" replaced by the next of `details`, from `*next` on.
std::string filled(std::string_view pattern, const std::vector<std::string>& details, std::size_t* next) {
  // The position in the details belongs to the caller, so that two patterns can draw on one list.
  // For localName the first pattern takes localhost/tarvane-test:1, and the second goes on with
  // tarvane-test:1 and then localhost/tarvane-test:1.
  std::string text;
  // The search runs on what is left of the pattern, not on the text built so far, so a detail that
  // itself contains a pair of braces is copied as it is and takes no further detail.
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}")) {
    text += pattern.substr(0, at);
    // A pattern with more slots than details gets empty text for the rest instead of reading past
    // the end of the vector.
    text += *next < details.size() ? details[(*next)++] : "";
    pattern.remove_prefix(at + 2);
  }
  // What follows the last slot, or the whole pattern when it has none.
  return text + std::string(pattern);
}

// No finding has two meanings here: the archive was read whole, or the reading was stopped. The
// caller has to tell them apart before it looks at the manifests.
std::optional<ArchiveFinding> readingMismatch(const ImageArchive& archive) {
  using Reading = ImageArchive::Reading;
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a reading is added.
  switch (archive.reading) {
    case Reading::whole:
    case Reading::stopped: return std::nullopt;
    case Reading::empty: return ArchiveFinding{ArchiveProblem::empty, {}};
    case Reading::notGzip: return ArchiveFinding{ArchiveProblem::notGzip, {archive.problem}};
    case Reading::brokenGzip: return ArchiveFinding{ArchiveProblem::brokenGzip, {archive.problem}};
    case Reading::truncatedGzip:
      // This counts the compressed bytes of the file, since the cut is in the gzip stream; notTar
      // below counts decompressed bytes, since there the gzip stream was sound.
      return ArchiveFinding{ArchiveProblem::truncatedGzip, {countText(archive.fileBytes, "byte", "bytes")}};
    case Reading::nothing: return ArchiveFinding{ArchiveProblem::nothing, {}};
    case Reading::notTar:
      return ArchiveFinding{ArchiveProblem::notTar,
                            {countText(archive.tarBytes, "decompressed byte", "decompressed bytes")}};
    case Reading::brokenTar: return ArchiveFinding{ArchiveProblem::brokenTar, {archive.problem}};
    case Reading::ambiguousTar: return ArchiveFinding{ArchiveProblem::ambiguousTar, {archive.problem}};
    case Reading::beyondBound:
      // Shifting by 20 divides by 1048576 and rounds down, so a bound of 8388608 bytes reads as 8
      // MiB.
      return ArchiveFinding{ArchiveProblem::beyondBound, {std::to_string(kMaxArchiveKeptBytes >> 20) + " MiB"}};
    case Reading::unreadable: return ArchiveFinding{ArchiveProblem::unreadable, {archive.problem}};
  }
  // Reached just by a value outside the enumerators; it counts as no finding.
  return std::nullopt;
}

std::optional<ArchiveFinding> mismatch(const ImageArchive& archive, const SavedImage& saved,
                                       const std::function<bool()>& stop) {
  // This comes first because a damaged or partly read tar says nothing reliable about its
  // manifests: a cut save would otherwise be reported as one without a manifest.
  if (std::optional<ArchiveFinding> reading = readingMismatch(archive)) return reading;
  // A stopped reading may have ended before it came to a manifest, so its absence must not be
  // judged.
  if (archive.reading == ImageArchive::Reading::stopped) return std::nullopt;
  // Either document is enough: Podman can write manifest.json alone, and an OCI archive may have
  // index.json alone.
  if (!archive.manifest.present && !archive.index.present) {
    return ArchiveFinding{ArchiveProblem::noManifest, {countText(archive.files, "file", "files")}};
  }
  // Both documents must be readable before any name is compared, even if the other one alone would
  // identify the image.
  if (archive.manifest.present && !archive.manifest.problem.empty()) {
    return ArchiveFinding{ArchiveProblem::badManifest, {"manifest.json", archive.manifest.problem}};
  }
  if (archive.index.present && !archive.index.problem.empty()) {
    return ArchiveFinding{ArchiveProblem::badManifest, {"index.json", archive.index.problem}};
  }
  // Both manifests, as far as present, are free of problems of their own from here on. The
  // callback goes along because nested indexes can make this step long.
  return imageFinding(archive, saved, stop);
}

// The text of `found`: "WHAT IT HOLDS, not the image X saved by docker
// save: CAUSE" ("not the whole image" for one that lacks a part).
std::string describe(const ArchiveFinding& found, const SavedImage& saved) {
  const ArchiveRule& rule = archiveRule(found.problem);
  // Shared by the two calls of filled, which must run in this order: the slots of holds use up the
  // first details and those of cause take the rest.
  std::size_t next = 0;
  const std::string holds = filled(rule.holds, found.details, &next);
  return holds + (found.problem == ArchiveProblem::incomplete ? ", not the whole image " : ", not the image ") +
         saved.text + " saved by docker save: " + filled(rule.cause, found.details, &next);
}

}  // namespace

// Returns a reference into the static table, so the rule and its views stay valid for the whole
// run.
const ArchiveRule& archiveRule(ArchiveProblem problem) {
  for (const ArchiveRule& rule : kArchiveRules) {
    if (rule.problem == problem) return rule;
  }
  // A problem without a row gets the words for a missing archive, which the caller cannot tell
  // from a real match.
  return kArchiveRules[0];
}

// The empty string stands for both a good archive and a stopped check; a caller that needs the
// difference has to ask its own callback.
std::string archiveMismatch(const ImageArchive& archive, const SavedImage& saved, const std::function<bool()>& stop) {
  const std::optional<ArchiveFinding> found = mismatch(archive, saved, stop);
  return found ? describe(*found, saved) : std::string();
}

Error checkImageArchive(const std::string& scratch, std::string_view image, const std::function<bool()>& stop) {
  const SavedImage saved = savedImageOf(image);
  const std::string path = files::joinPath(scratch, std::string(kArchiveName));
  const std::string name(kArchiveName);
  // Missing needs both answers: no stamp, and nothing reported by otherThanRegularFile. When that
  // does report something, control goes on to the open, whose error then gives the reason.
  if (files::stampOf(path).kind == files::FileStamp::Kind::none && files::otherThanRegularFile(path).empty()) {
    // The ending about the launchers is left out here, as there was no archive for them to carry.
    return Error::failure(name + " " + describe({ArchiveProblem::missing, {}}, saved));
  }
  files::InputFile file;
  if (Error error = file.open(path); error.failed()) {
    return Error::failure(name + " " + describe({ArchiveProblem::unreadable, {error.text()}}, saved) +
                          "; the launchers built carry it");
  }
  // The file has to stay open until the reading returns, since FileBytes is made from it. The same
  // callback then covers the judging as well.
  const std::string found = archiveMismatch(readImageArchive(FileBytes(file), stop), saved, stop);
  if (found.empty()) return {};
  return Error::failure(name + " " + found + "; the launchers built carry it");
}

}  // namespace tarvane
