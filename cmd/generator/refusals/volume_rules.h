#pragma once

// A launcher's volume (-v VALUE), which every launcher hands to `docker run
// -v` as it stands, on the receiver's machine: the value is refused when
// every engine a launcher runs on refuses it at every start (Docker 20.10
// and 28, Podman 4.3 and 5.4, tried with each; the receivers' darwin, linux
// and windows command-line tools alike), and left to the engine when any of
// them takes it.

#include <string>
#include <string_view>

namespace tarvane {

// Why `volume` would make every start fail; empty when some engine takes
// it. Refused: an empty value or one that begins with ":"; more than three
// parts; a destination that is not absolute ("/tmp:dst"); a source that is
// neither a path (absolute, or relative from ".", which Docker 28 and Podman
// take) nor a volume name ("~/cache": no shell expands it); an option that
// neither Docker nor Podman knows ("zz"), or two of one kind ("rw,ro"). A
// value with a backslash or a drive letter ("C:\data:/data") is a Windows
// receiver's, and left to its engine.
std::string volumeProblem(std::string_view volume);

}  // namespace tarvane
