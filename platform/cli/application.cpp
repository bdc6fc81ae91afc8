/*
 * Turns a command line into one outcome and that outcome into an exit status. run parses the words
 * and then goes through the refusals, the help option, the required options and the help command
 * before it calls the action. Screens are written to out on the way, while the text for err is
 * written once, at the end, from the returned Error.
 */
#include "platform/cli/application.h"

#include "platform/cli/screen.h"

namespace tarvane::cli {

namespace {

constexpr std::uint32_t noHelpTopicStatus = 3;

// The help command: its own option set, then a screen or a refusal.
Error runHelpCommand(const ScreenText& text, const std::vector<Option>& appOptions, std::vector<std::string> words,
                     std::ostream& out) {
  bool help = false;
  // The words after help are parsed against this set alone, so --name is refused here even if the
  // application has it.
  FlagSet set({helpOption(&help)});
  Error error = set.parse(std::move(words));
  if (error.ok()) {
    error = set.checkTwoForms();
  }
  if (error.failed()) {
    out << "Incorrect Usage: " << error.text() << "\n\n" << helpCommandScreen(text);
    return error;
  }
  if (help) {
    out << helpCommandScreen(text);
    return Error();
  }
  if (set.positional().empty()) {
    out << helpScreen(text, appOptions);
    return Error();
  }
  // Words after the topic are ignored.
  const std::string& topic = set.positional().front();
  if (topic == "help" || topic == "h") {
    out << helpCommandScreen(text);
    return Error();
  }
  return Error::withStatus("No help topic for '" + topic + "'", noHelpTopicStatus);
}

}  // namespace

Option helpOption(bool* shown) { return Option{"help", "h", false, "show help", shown}; }

int run(const Application& application, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  std::vector<Option> options = application.options;
  bool help = false;
  options.push_back(helpOption(&help));
  const ScreenText text{application.name, application.usage,
                        hostInvocationName(words.empty() ? std::string() : words.front())};

  FlagSet set(options);
  // An inner function, so that every early return still passes through the flush and the status
  // mapping below.
  const Error outcome = [&]() -> Error {
    // A parse error is held back, so that two forms seen before the failing word are reported
    // first: --env A -e B --bogus is refused for e and env.
    const Error parsed = set.parse(words.empty() ? std::vector<std::string>()
                                                 : std::vector<std::string>(words.begin() + 1, words.end()));
    if (Error twoForms = set.checkTwoForms(); twoForms.failed()) {
      out << twoForms.text() << "\n" << helpScreen(text, options);
      return twoForms;
    }
    if (parsed.failed()) {
      out << "Incorrect Usage. " << parsed.text() << "\n\n" << helpScreen(text, options);
      return parsed;
    }
    // Comes before the required options, so --help works alone; the word help is tested after them
    // and needs them set.
    if (help) {
      out << helpScreen(text, options);
      return Error();
    }
    if (Error required = set.checkRequired(); required.failed()) {
      out << helpScreen(text, options);
      return required;
    }
    const std::vector<std::string>& positional = set.positional();
    if (!positional.empty() && (positional.front() == "help" || positional.front() == "h")) {
      return runHelpCommand(text, options, std::vector<std::string>(positional.begin() + 1, positional.end()), out);
    }
    // Screens and announcements reach the terminal before any child writes.
    out.flush();
    return application.action();
  }();
  out.flush();

  if (outcome.ok()) {
    return 0;
  }
  if (outcome.exitStatus()) {
    if (!outcome.text().empty()) {
      err << outcome.text() << "\n";
    }
    err.flush();
    // With a 32-bit int, 0xC000013A becomes -1073741510, which has the same bits.
    return static_cast<int>(*outcome.exitStatus());
  }
  err << outcome.text() << "\n";
  err.flush();
  return 1;
}

}  // namespace tarvane::cli
