// Stands in for make in the Windows end-to-end checks, steered by its
// environment. Into the directory named by MAKE_STANDIN_CAPTURE it writes
// "argv" (one word a line), "cwd", and copies of the Makefile and main.go it
// finds in its working directory. As the real build does, it writes every
// launcher that the Makefile asks for. Then:
// - MAKE_STANDIN_ON_INTERRUPT: "ignore" or "exit N" installs a console
//   control handler that appends the event's name to "events" in the capture
//   directory and then ignores the event or ends the program with status N at
//   once. Whether Ctrl-C reaches the handler stays as the program inherited
//   it. Unset, the system's own handling stays.
// - MAKE_STANDIN_HOLD: after writing "holding" it waits this many
//   milliseconds, then writes "finished" (a stand-in for a build that takes
//   time and for one that outlives an interrupt). With MAKE_STANDIN_RELEASE,
//   the wait ends early once that file exists (a silent step that lasts
//   exactly until the check has seen what it waits for); "released" tells.
// It exits with the number in MAKE_STANDIN_STATUS (0 when unset).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/executable_fixture.h"

namespace {

std::string capture;
int statusOnInterrupt = -1;  // -1: ignore the event

std::string narrow(const wchar_t* wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

// Appends, so that events and markers written by several threads all stay.
void appendFile(const std::string& name, const std::string& bytes) {
  if (capture.empty()) return;
  HANDLE file = ::CreateFileA((capture + "\\" + name).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

const char* eventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "ctrl-c";
    case CTRL_BREAK_EVENT: return "ctrl-break";
    case CTRL_CLOSE_EVENT: return "close";
    default: return "other";
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  appendFile("events", std::string(eventName(event)) + "\n");
  if (statusOnInterrupt >= 0) ::ExitProcess(static_cast<UINT>(statusOnInterrupt));
  return TRUE;
}

void record() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string argv;
  for (int i = 0; i < count; ++i) argv += narrow(words[i]) + "\n";
  appendFile("argv", argv);
  wchar_t directory[MAX_PATH + 1];
  DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, directory);
  directory[length <= MAX_PATH ? length : 0] = L'\0';
  appendFile("cwd", narrow(directory) + "\n");
  for (const char* name : {"Makefile", "main.go"}) {
    ::CopyFileA(name, (capture + "\\" + name).c_str(), FALSE);
  }
}

std::wstring widen(const std::string& text) {
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

// OUTPUT/NAME-OS-ARCH for every target of the Makefile's TARGETS line: a
// small launcher of the Makefile's module that tarvane's check after make
// accepts (testsupport/executable_fixture.h).
void writeLaunchers() {
  std::ifstream makefile("Makefile", std::ios::binary);
  std::string line, name, output, targets, module;
  while (std::getline(makefile, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("NAME = ", 0) == 0) name = line.substr(7);
    if (line.rfind("OUTPUT = ", 0) == 0) output = line.substr(9);
    if (line.rfind("TARGETS = ", 0) == 0) targets = line.substr(10);
    if (line.rfind("MODULE = ", 0) == 0) module = line.substr(9);
  }
  std::istringstream words(targets);
  std::string target;
  while (words >> target) {
    const std::size_t slash = target.find('/');
    const std::string os = target.substr(0, slash);
    const std::string arch = slash == std::string::npos ? "" : target.substr(slash + 1);
    const std::string path = output + "/" + name + "-" + os + "-" + arch + (os == "windows" ? ".exe" : "");
    HANDLE file =
        ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    const std::string bytes = tarvane::testing::fixtureLauncher(target, module);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
}

}  // namespace

int main() {
  if (const char* into = std::getenv("MAKE_STANDIN_CAPTURE")) {
    capture = into;
    record();
  }
  if (const char* onInterrupt = std::getenv("MAKE_STANDIN_ON_INTERRUPT")) {
    if (std::strncmp(onInterrupt, "exit ", 5) == 0) statusOnInterrupt = std::atoi(onInterrupt + 5);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  }
  writeLaunchers();
  std::puts("make stand-in ran");
  std::fflush(stdout);
  if (const char* hold = std::getenv("MAKE_STANDIN_HOLD")) {
    appendFile("holding", "");
    const ULONGLONG until = ::GetTickCount64() + std::strtoul(hold, nullptr, 10);
    const char* release = std::getenv("MAKE_STANDIN_RELEASE");
    if (release == nullptr) {
      ::Sleep(static_cast<DWORD>(until - ::GetTickCount64()));
    } else {
      while (::GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < until) ::Sleep(50);
      if (::GetFileAttributesA(release) != INVALID_FILE_ATTRIBUTES) appendFile("released", "");
    }
    appendFile("finished", "");
  }
  const char* status = std::getenv("MAKE_STANDIN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
