// The JSON readers of a saved image: the shapes of manifest.json and of the
// OCI files, which say what the walk of go_json.h looks for in them.

#include "cmd/generator/formats/archive_json.h"

#include <algorithm>
#include <utility>

#include "cmd/generator/formats/go_json.h"

namespace tarvane {

namespace {

// Reads the JSON files of a saved image by giving walkJson a shape object: member picks the keys
// to follow, and value checks each value's kind and stores what is wanted. Both tell where they
// are by the nesting depth, path.size(). A mismatch only sets a flag during the walk; the two
// functions at the end judge the flags together with the stored fields. For manifest.json a
// mismatch is an error, while readJsonFacts drops just the reading that does not fit, since it
// tries three kinds of file at once.
const std::string kManifestShape = "not a JSON array of {Config, RepoTags, Layers}";

// Docker's manifest.json: [{Config, RepoTags, Layers}, …]; null stands for
// an empty list or string, as Go reads it.
class SavedManifestShape final : public JsonShape {
 public:
  SavedManifestShape(KeptBytes* kept, std::vector<SavedManifest>* images) : JsonShape(kept), images_(images) {}
  // Stays set once a value has the wrong kind, so a later good value cannot hide an earlier bad
  // one.
  bool wrong = false;

  // Keys are followed only inside an image, at depth 1. In [{"Config": "a.json", "Layers": ["b"]}]
  // the array is at depth 0, the image at 1, "a.json" at 2 and "b" at 3.
  std::optional<std::string> member(const JsonPath& path, const std::string& key) const override {
    if (path.size() != 1) return std::nullopt;
    return goField(key, {"config", "repotags", "layers"});
  }
  bool value(const JsonPath& path, JsonKind kind, const std::string& text) override {
    const bool list = kind == JsonKind::array || kind == JsonKind::null;
    switch (path.size()) {
      case 0: return expect(kind == JsonKind::array);
      case 1:
        // The image has to be appended before its members arrive, as they write to
        // images_->back().
        if (kind == JsonKind::object && keep(sizeof(SavedManifest))) images_->emplace_back();
        return expect(kind == JsonKind::object);
      case 2:
        if (path[1].name == "config") {
          // A null config is accepted here but leaves the field empty, which readSavedManifests
          // then rejects.
          if (kind == JsonKind::string) keep(&images_->back().config, text);
          return expect(kind == JsonKind::string || kind == JsonKind::null);
        }
        return expect(list);
      default:
        // Elements of RepoTags and Layers end up here. A null element is wrong, unlike a null in
        // place of the whole list.
        if (kind == JsonKind::string && keep(sizeof(std::string) + text.size())) {
          SavedManifest& image = images_->back();
          (path[1].name == "layers" ? image.layers : image.repoTags).push_back(text);
        }
        return expect(kind == JsonKind::string);
    }
  }

 private:
  bool expect(bool right) {
    wrong |= !right;
    return right;
  }
  std::vector<SavedManifest>* images_;
};

// An OCI index ({manifests: [{mediaType, digest, annotations}]}), an OCI
// manifest ({config: {digest}, layers: [{digest}]}) and an image config
// ({rootfs: {diff_ids}}), looked for at once.
class FactsShape final : public JsonShape {
 public:
  FactsShape(KeptBytes* kept, JsonFacts* facts) : JsonShape(kept), facts_(facts) {}
  // One flag for each reading, so that a mismatch in one leaves the others standing.
  bool indexWrong = false, manifestWrong = false, configWrong = false;
  // Either member creates facts_->manifest, so its presence does not show that both were there; an
  // empty layers array would look just like a missing one.
  bool configSeen = false, layersSeen = false;

  std::optional<std::string> member(const JsonPath& path, const std::string& key) const override {
    const std::string top = path.empty() ? "" : path[0].name;
    if (path.empty()) return goField(key, {"manifests", "config", "layers", "rootfs"});
    if (top == "manifests" && path.size() == 2) return goField(key, {"digest", "mediatype", "annotations"});
    if (top == "manifests" && path.size() == 3 && path[2].name == "annotations" &&
        (key == "io.containerd.image.name" || key == "org.opencontainers.image.ref.name")) {
      return key;  // a map's key, compared as it stands
    }
    if ((top == "config" && path.size() == 1) || (top == "layers" && path.size() == 2)) return goField(key, {"digest"});
    if (top == "rootfs" && path.size() == 1) return goField(key, {"diff_ids"});
    return std::nullopt;
  }

  bool value(const JsonPath& path, JsonKind kind, const std::string& text) override {
    if (path.empty()) {
      // An object clears all three flags, which relies on the root coming before its members; a
      // root of another kind rules out all three readings.
      indexWrong = manifestWrong = configWrong = kind != JsonKind::object;
      return kind == JsonKind::object;
    }
    const std::string& top = path[0].name;
    if (top == "manifests") return indexValue(path, kind, text);
    if (top == "rootfs") return configValue(path, kind);
    // Only config and layers are left, as member lets no other top-level name through.
    return manifestValue(path, kind, text);
  }

 private:
  bool indexValue(const JsonPath& path, JsonKind kind, const std::string& text) {
    const bool string = kind == JsonKind::string || kind == JsonKind::null;
    bool right = true;
    if (path.size() == 1) {
      right = kind == JsonKind::array;
      // The entries below dereference facts_->index, so it must exist before they are visited.
      if (right) facts_->index.emplace();
    } else if (path.size() == 2) {
      right = kind == JsonKind::object;
      if (right && keep(sizeof(IndexEntry))) facts_->index->emplace_back();
    } else if (path.size() == 3 && path[2].name == "annotations") {
      right = kind == JsonKind::object || kind == JsonKind::null;
    } else {
      // Either a field of an entry (depth 3) or one of its two annotations (depth 4); both go to
      // the entry appended last.
      right = string;
      IndexEntry& entry = facts_->index->back();
      const std::string& name = path.back().name;
      std::string* field = name == "digest"                     ? &entry.digest
                           : name == "mediatype"                ? &entry.mediaType
                           : name == "io.containerd.image.name" ? &entry.imageName
                                                                : &entry.refName;
      if (right) keep(field, text);
    }
    indexWrong |= !right;
    return right;
  }

  bool configValue(const JsonPath& path, JsonKind kind) {
    bool right = true;
    if (path.size() == 1) {
      right = kind == JsonKind::object;
      // A rootfs without diff_ids thus gives 0, while a file without rootfs leaves diffIds unset.
      // Two strings in diff_ids give 2; their text is not kept.
      if (right) facts_->diffIds = 0;
    } else if (path.size() == 2) {
      right = kind == JsonKind::array || kind == JsonKind::null;
    } else {
      right = kind == JsonKind::string;
      if (right) ++*facts_->diffIds;
    }
    configWrong |= !right;
    return right;
  }

  bool manifestValue(const JsonPath& path, JsonKind kind, const std::string& text) {
    const std::string& top = path[0].name;
    bool right = true;
    if (path.size() == 1) {
      right = kind == (top == "config" ? JsonKind::object : JsonKind::array);
      (top == "config" ? configSeen : layersSeen) = right;
      // config and layers may come in either order: the first creates the manifest, and the second
      // must not replace it or the first one's digests would be lost.
      if (right && !facts_->manifest) facts_->manifest.emplace();
    } else if (top == "layers" && path.size() == 2) {
      right = kind == JsonKind::object;
      // The empty string holds the layer's place until its digest is read; if none follows,
      // readJsonFacts drops the manifest.
      if (right && keep(sizeof(std::string))) facts_->manifest->layers.emplace_back();
    } else {
      right = kind == JsonKind::string || kind == JsonKind::null;
      if (right) keep(top == "config" ? &facts_->manifest->config : &facts_->manifest->layers.back(), text);
    }
    manifestWrong |= !right;
    return right;
  }

  JsonFacts* facts_;
};

}  // namespace

// The result is all or nothing: on a problem `images` is emptied, even of entries the caller had
// put there. A problem found by the walk is reported in preference to one of shape. An empty array
// is no problem and adds no images.
std::string readSavedManifests(std::string_view text, KeptBytes* kept, std::vector<SavedManifest>* images) {
  SavedManifestShape shape(kept, images);
  std::string problem = walkJson(text, &shape);
  const bool unnamed =
      std::any_of(images->begin(), images->end(), [](const SavedManifest& i) { return i.config.empty(); });
  if (problem.empty() && (shape.wrong || unnamed)) problem = kManifestShape;
  if (!problem.empty()) images->clear();
  return problem;
}

// Only a problem of the walk is reported, and then without facts. A file that fits no reading
// gives no problem and no facts, so callers must test each optional.
JsonFacts readJsonFacts(std::string_view text, KeptBytes* kept) {
  JsonFacts facts;
  FactsShape shape(kept, &facts);
  facts.problem = walkJson(text, &shape);
  if (!facts.problem.empty()) return JsonFacts{facts.problem, {}, {}, {}};
  const auto undigested = [](const auto& items, auto digestOf) {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return digestOf(item).empty(); });
  };
  if (shape.indexWrong ||
      (facts.index && undigested(*facts.index, [](const IndexEntry& entry) { return entry.digest; }))) {
    facts.index.reset();
  }
  // An image config usually has a "config" object of its own, which starts a manifest here;
  // without layers or a digest it is dropped again. An empty layers array passes.
  if (shape.manifestWrong || !shape.configSeen || !shape.layersSeen || !facts.manifest ||
      facts.manifest->config.empty() ||
      undigested(facts.manifest->layers, [](const std::string& layer) { return layer; })) {
    facts.manifest.reset();
  }
  if (shape.configWrong) facts.diffIds.reset();
  return facts;
}

}  // namespace tarvane
