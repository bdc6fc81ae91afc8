// A child for the interrupt tests of process_win32_test: a build in small
// steps, given as its words and carried out in order, in its working
// directory:
//   pid FILE      write this process's id into FILE
//   mark FILE     create FILE
//   hold MS       wait MS milliseconds; with `breakexit` in force, a break
//                 ends the wait and the program
//   breakexit N   from now on a break appends "break" to the file "events"
//                 and ends the program with status N (else it is ignored)
//   spawn W... ;  start this program with the words W... (it is given a
//                 handle to this process as its parent) and go on at once
//   waitparent    wait until the process that spawned this one has ended
//   await FILE    wait until FILE exists (at most a minute)
//   console       handle console control events: append the event's name
//                 to "events" and ignore it
//   exit N        end now with status N (also in hexadecimal, "0x...")
// A break is the named event in BUILD_CHILD_BREAK, which the tests set where
// the system would deliver Ctrl-Break to the build's process group.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string& name, const std::string& bytes) {
  HANDLE file = ::CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

HANDLE breakEvent() {
  const char* name = std::getenv("BUILD_CHILD_BREAK");
  return name != nullptr ? ::OpenEventA(SYNCHRONIZE, FALSE, name) : nullptr;
}

BOOL WINAPI recordConsoleEvent(DWORD event) {
  writeFile("events", event == CTRL_C_EVENT ? "ctrl-c\n" : event == CTRL_BREAK_EVENT ? "ctrl-break\n" : "other\n");
  return TRUE;
}

UINT number(const char* word) { return static_cast<UINT>(std::strtoul(word, nullptr, 0)); }

// The words quoted for a command line; the tests' words hold no quotes.
std::string commandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "\"" : " \"") + word + "\"";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE breaks = breakEvent();
  int statusOnBreak = -1;
  HANDLE parent = nullptr;  // inherited from the spawning process
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const char* operand = i + 1 < argc ? argv[i + 1] : "";
    if (step == "pid") {
      writeFile(argv[++i], std::to_string(::GetCurrentProcessId()));
    } else if (step == "mark") {
      writeFile(argv[++i], "");
    } else if (step == "hold") {
      ++i;
      if (statusOnBreak < 0 || breaks == nullptr) {
        ::Sleep(number(operand));
      } else if (::WaitForSingleObject(breaks, number(operand)) == WAIT_OBJECT_0) {
        writeFile("events", "break\n");
        return statusOnBreak;
      }
    } else if (step == "breakexit") {
      statusOnBreak = static_cast<int>(number(argv[++i]));
    } else if (step == "parent") {
      parent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[++i], nullptr, 0)));
    } else if (step == "waitparent") {
      if (parent != nullptr) ::WaitForSingleObject(parent, INFINITE);
    } else if (step == "spawn") {
      // A handle, not an id: an id may name another process once this one is gone.
      HANDLE self = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self, SYNCHRONIZE, TRUE,
                        0);
      std::vector<std::string> words = {argv[0], "parent", std::to_string(reinterpret_cast<std::uintptr_t>(self))};
      while (++i < argc && std::string(argv[i]) != ";") words.push_back(argv[i]);
      std::string line = commandLine(words);
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION child{};
      if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "build_child: spawn failed: %lu\n", ::GetLastError());
        return 120;
      }
      ::CloseHandle(child.hThread);
      ::CloseHandle(child.hProcess);
    } else if (step == "await") {
      const char* file = argv[++i];
      for (int tries = 0; tries < 6000 && ::GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES; ++tries) ::Sleep(10);
    } else if (step == "console") {
      ::SetConsoleCtrlHandler(recordConsoleEvent, TRUE);
    } else if (step == "exit") {
      ::ExitProcess(number(argv[++i]));
    } else {
      std::fprintf(stderr, "build_child: unknown step %s\n", step.c_str());
      return 121;
    }
  }
  return 0;
}
