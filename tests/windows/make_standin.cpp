// Stands in for make in the Windows end-to-end checks. Into the directory
// named by MAKE_STANDIN_CAPTURE it writes "argv" (one word a line), "cwd",
// and copies of the Makefile and main.go it finds in its working directory;
// as the real build does, it writes every launcher that the Makefile asks
// for; then it exits with the number in MAKE_STANDIN_STATUS (0 when unset).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string narrow(const wchar_t* wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

void writeFile(const std::string& path, const std::string& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

std::wstring widen(const std::string& text) {
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

// OUTPUT/NAME-OS-ARCH for every target of the Makefile's TARGETS line.
void writeLaunchers() {
  std::ifstream makefile("Makefile", std::ios::binary);
  std::string line, name, output, targets;
  while (std::getline(makefile, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("NAME = ", 0) == 0) name = line.substr(7);
    if (line.rfind("OUTPUT = ", 0) == 0) output = line.substr(9);
    if (line.rfind("TARGETS = ", 0) == 0) targets = line.substr(10);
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
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
}

}  // namespace

int main() {
  const char* capture = std::getenv("MAKE_STANDIN_CAPTURE");
  if (capture != nullptr) {
    const std::string into = std::string(capture) + "\\";
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string argv;
    for (int i = 0; i < count; ++i) argv += narrow(words[i]) + "\n";
    writeFile(into + "argv", argv);
    wchar_t directory[MAX_PATH + 1];
    DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, directory);
    directory[length <= MAX_PATH ? length : 0] = L'\0';
    writeFile(into + "cwd", narrow(directory) + "\n");
    for (const char* name : {"Makefile", "main.go"}) {
      ::CopyFileA(name, (into + name).c_str(), FALSE);
    }
  }
  writeLaunchers();
  std::puts("make stand-in ran");
  const char* status = std::getenv("MAKE_STANDIN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
