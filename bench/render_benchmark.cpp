// Rendering the launcher project in memory: parsing the carried templates
// and executing each of them with a typical record, with and without an
// embedded image. Files and the build stay out, so these figures follow the
// template engine alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"
#include "cmd/generator/record/template_set.h"
#include "platform/template/template.h"

namespace tarvane {
namespace {

Generator typicalRecord(bool embed) {
  Generator generator;
  generator.Name = "hello";
  generator.Output = "/home/builder/work/dist";
  generator.Targets = TextList::of({"darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64"});
  generator.Module = "github.com/builder/hello";
  generator.Image = "registry.example.com/team/hello:1.4";
  generator.Embed = embed;
  generator.Workdir = "/src";
  generator.Env = TextList::of({"HOME=/root", "LANG=C.UTF-8", "GREETING=caf\xc3\xa9 \"quoted\"\t"});
  generator.Volumes = TextList::of({"/data:/data", "/cache:/cache:ro"});
  return generator;
}

const TemplateSet& templates() {
  static const TemplateSet set = [] {
    TemplateSet built;
    if (buildTemplateSet(embeddedTemplates(), &built).failed()) std::abort();
    return built;
  }();
  return set;
}

void BM_ParseTemplateSet(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<tmpl::Template> set;
    Error error = buildTemplateSet(embeddedTemplates(), &set);
    if (error.failed()) state.SkipWithError("template set failed to build");
    benchmark::DoNotOptimize(set.data());
  }
}
BENCHMARK(BM_ParseTemplateSet);

// One template of the set, by index in name order: 0 Makefile.tmpl,
// 1 main.go.tmpl, 2 shim.go.
void BM_Render(benchmark::State& state) {
  const tmpl::Template& item = templates().at(static_cast<std::size_t>(state.range(0)));
  const tmpl::Value data = templateData(typicalRecord(state.range(1) != 0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    tmpl::StringWriter out;
    if (item.execute(out, data).failed()) state.SkipWithError("rendering failed");
    bytes = out.text.size();
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetLabel(item.name() + (state.range(1) != 0 ? " embed" : " pull"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Render)->ArgsProduct({{0, 1, 2}, {0, 1}});

// The three templates one after another, with the record built as the run
// builds it: the whole of the engine's share of one generation run.
void BM_RenderAll(benchmark::State& state) {
  const Generator generator = typicalRecord(state.range(0) != 0);
  for (auto _ : state) {
    const tmpl::Value data = templateData(generator);
    for (const tmpl::Template& item : templates()) {
      tmpl::StringWriter out;
      if (item.execute(out, data).failed()) state.SkipWithError("rendering failed");
      benchmark::DoNotOptimize(out.text.data());
    }
  }
}
BENCHMARK(BM_RenderAll)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarvane
