// A stand-in for the Docker command-line tool that shows which termination
// requests reach it and who sent each one.
//
// Every call appends its command ("run", "pull", "image inspect", ...) to
// STANDIN_LOG/commands. "image inspect" ends with the status STANDIN_INSPECT_STATUS gives (0 when
// unset), every other command with 0, except the one whose first argument is
// STANDIN_WAIT_IN: that one catches SIGINT, SIGTERM, SIGHUP and SIGQUIT, writes its
// parent's process id to STANDIN_LOG/ready, and appends a line per signal to
// STANDIN_LOG/signals: the signal's name, "from" and the sender, "terminal"
// (the terminal's own signal), "launcher" (its parent) or "process N". It
// ends with 128 + N on the first signal N that the launcher sent, and with 99
// when no such signal has come within a minute. With STANDIN_OWN_GROUP set it
// first leaves the launcher's process group, and so the terminal's
// foreground group. A "load" that waits first leaves a file in its TMPDIR,
// as an interrupted Podman leaves its copy of the archive there.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string logPath(const std::string& name) {
  const char* log = std::getenv("STANDIN_LOG");
  return std::string(log != nullptr ? log : ".") + "/" + name;
}

void append(const std::string& name, const std::string& line) {
  std::ofstream(logPath(name), std::ios::app) << line << '\n';
}

std::string signalName(int number) {
  switch (number) {
    case SIGINT: return "INT";
    case SIGTERM: return "TERM";
    case SIGHUP: return "HUP";
    case SIGQUIT: return "QUIT";
    default: return "signal " + std::to_string(number);
  }
}

std::string sender(const siginfo_t& info) {
  if (info.si_code == SI_KERNEL) return "terminal";
  if (info.si_code == SI_USER && info.si_pid == getppid()) return "launcher";
  return "process " + std::to_string(info.si_pid);
}

int waitForSignals() {
  if (std::getenv("STANDIN_OWN_GROUP") != nullptr) setpgid(0, 0);
  sigset_t caught;
  sigemptyset(&caught);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&caught, number);
  sigprocmask(SIG_BLOCK, &caught, nullptr);
  // Written whole under another name first: whoever sees the file may signal.
  std::ofstream(logPath("ready.new")) << getppid() << '\n';
  std::rename(logPath("ready.new").c_str(), logPath("ready").c_str());

  timespec limit{60, 0};
  for (;;) {
    siginfo_t info{};
    int number = sigtimedwait(&caught, &info, &limit);
    if (number < 0 && errno == EINTR) continue;
    if (number < 0) {
      append("signals", "no signal from the launcher");
      return 99;
    }
    std::string from = sender(info);
    append("signals", signalName(number) + " from " + from);
    if (from == "launcher") return 128 + number;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  append("commands", verb == "image" && argc > 2 ? verb + " " + argv[2] : verb);

  const char* waitIn = std::getenv("STANDIN_WAIT_IN");
  const char* temporary = std::getenv("TMPDIR");
  if (waitIn != nullptr && verb == waitIn && verb == "load" && temporary != nullptr) {
    std::ofstream(std::string(temporary) + "/copy of the archive") << "a part of it\n";
  }
  if (waitIn != nullptr && verb == waitIn) return waitForSignals();
  const char* inspectStatus = std::getenv("STANDIN_INSPECT_STATUS");
  if (verb == "image" && inspectStatus != nullptr) return std::atoi(inspectStatus);
  return 0;
}
