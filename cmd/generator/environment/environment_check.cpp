// The refusals of the environment's rules.

#include "cmd/generator/environment/environment_check.h"

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"

namespace tarvane {

// The first problem ends the check, so the order of the rows decides which variable is named when
// several are wrong.
Error checkBuildEnvironment(const Generator& generator, const EnvironmentLookup& lookup,
                            const std::string& workingDirectory, Host host) {
  const BuildSurroundings run{lookup, {}, "", workingDirectory, host, generator.Embed};
  for (const VariableRule& rule : environmentRules()) {
    // A row without a problem function refuses nothing. A row of the other host is skipped before
    // its function runs.
    if (rule.problem == nullptr || !rule.appliesTo(host)) continue;
    for (const RuledVariable& variable : variablesInPlay(rule, run)) {
      if (std::string problem = rule.problem(run, variable.name); !problem.empty()) {
        return refuse(variable.name, lookup(variable.name).value_or(""), problem);
      }
    }
  }
  return {};
}

}  // namespace tarvane
