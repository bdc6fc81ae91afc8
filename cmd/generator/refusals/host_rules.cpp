#include "cmd/generator/refusals/host_rules.h"

#include <string>
#include <string_view>

#include "cmd/generator/record/generator.h"
#include "cmd/generator/record/options.h"

namespace tarvane {

namespace {

// Why cmd would misread a character; null when it would not.
const char* readByCmd(char c) {
  switch (c) {
    case '%': return "'%' would be read by cmd as the start of a variable reference in the build recipe";
    case '^': return "'^' would be read by cmd as an escape character in the build recipe";
    default: return nullptr;
  }
}

// Why a Windows file name cannot hold a character; null when it can.
const char* notInFileName(char c) {
  switch (c) {
    case '<': return "'<' cannot stand in a Windows file name";
    case '>': return "'>' cannot stand in a Windows file name";
    case ':': return "':' cannot stand in a Windows file name";
    case '"': return "'\"' cannot stand in a Windows file name";
    case '|': return "'|' cannot stand in a Windows file name";
    case '?': return "'?' cannot stand in a Windows file name";
    case '*': return "'*' cannot stand in a Windows file name";
    default:
      if (static_cast<unsigned char>(c) < 0x20) return "a control character cannot stand in a Windows file name";
      return nullptr;
  }
}

Error checkValue(std::string Generator::*field, const std::string& value, bool fileName) {
  for (char c : value) {
    const char* reason = readByCmd(c);
    if (reason == nullptr && fileName) reason = notInFileName(c);
    if (reason != nullptr) return refuseValue(field, value, reason);
  }
  return {};
}

}  // namespace

Error checkHostValues(const Generator& generator, Host host) {
  // On Windows the output directory is in forward-slash form already, and a
  // backslash in the name is a path separator, refused with the scratch
  // directory's pattern.
  if (host != Host::windows) {
    for (auto field : {&Generator::Name, &Generator::Output}) {
      if ((generator.*field).find('\\') != std::string::npos) {
        return refuseValue(field, generator.*field,
                           "a backslash would be read as an escape by the shell of the build recipe");
      }
    }
    return {};
  }
  if (Error error = checkValue(&Generator::Name, generator.Name, true); error.failed()) return error;
  // The scratch directory, named after the name, is the package that embeds
  // the image; Go reads its path as a pattern, as for the temporary
  // directory (environment_rules.cpp).
  if (generator.Embed && generator.Name.find_first_of("[]") != std::string::npos) {
    return refuseValue(&Generator::Name, generator.Name,
                       "Go would read the directory of the embedded image, which is named after --name, as a "
                       "pattern, and on Windows it cannot take '[' or ']' in one literally");
  }
  return checkValue(&Generator::Output, generator.Output, false);
}

}  // namespace tarvane
