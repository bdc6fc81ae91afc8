// make's environment, from the rows of the environment's rules.

#include "cmd/generator/environment/make_environment.h"

namespace tarvane {

std::map<std::string, std::optional<std::string>> makeEnvironment(const std::vector<std::string>& names,
                                                                  const EnvironmentLookup& lookup,
                                                                  const std::string& scratch,
                                                                  const std::string& workingDirectory,
                                                                  const BuildersGo* go, Host host) {
  const BuildSurroundings run{lookup, names, scratch, workingDirectory, host, false, go};
  std::map<std::string, std::optional<std::string>> environment;
  for (const VariableRule& rule : environmentRules()) {
    if (!rule.appliesTo(host)) continue;
    // Skipped before `change` is looked at, so a passed or refused row adds no entry even if it
    // has a function.
    if (rule.action == VariableAction::passed || rule.action == VariableAction::refused) continue;
    for (const auto& [name, value] : variablesInPlay(rule, run)) {
      // A row's own function outranks its action; when it returns nothing, the variable gets no
      // entry and stays as it is.
      if (rule.change != nullptr) {
        if (std::optional<VariableChange> change = rule.change(run, name)) environment[name] = *change;
      } else if (rule.action == VariableAction::removed) {
        // An entry is made only for a variable that is present, even if empty; an unset one needs
        // no removal.
        if (lookup(name)) environment[name] = std::nullopt;
      } else if (rule.action == VariableAction::set && !value.empty()) {
        // An empty value never gets here, so a set row cannot blank a variable.
        environment[name] = value;
      }
    }
  }
  return environment;
}

}  // namespace tarvane
