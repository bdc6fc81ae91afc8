// A child for process_win32_test. It writes to the file named by
// ARGV_RECORDER_OUT, separated by '\1': the words of its C runtime argv, the
// words of CommandLineToArgvW (UTF-8), each list '\0'-separated; its working
// directory; "eof" when its standard input ends at once. It then exits with
// the number in ARGV_RECORDER_STATUS (0 when unset), after writing as many
// bytes as ARGV_RECORDER_PRINT says to its standard output.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  record.push_back('\1');
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; i < count; ++i) {
    record += narrow(words[i]);
    record.push_back('\0');
  }
  record.push_back('\1');
  wchar_t directory[MAX_PATH + 1];
  DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, directory);
  directory[length <= MAX_PATH ? length : 0] = L'\0';
  record += narrow(directory);
  record.push_back('\1');
  char first = 0;
  DWORD got = 0;
  BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &first, 1, &got, nullptr);
  record += read && got == 0 ? "eof" : "input";

  const char* out = std::getenv("ARGV_RECORDER_OUT");
  if (out != nullptr) {
    if (std::FILE* file = std::fopen(out, "wb")) {
      std::fwrite(record.data(), 1, record.size(), file);
      std::fclose(file);
    }
  }
  // Standard output: as many bytes "x" as ARGV_RECORDER_PRINT says.
  if (const char* print = std::getenv("ARGV_RECORDER_PRINT")) {
    const std::string bytes(std::strtoul(print, nullptr, 0), 'x');
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  const char* status = std::getenv("ARGV_RECORDER_STATUS");
  ::ExitProcess(status != nullptr ? static_cast<UINT>(std::strtoul(status, nullptr, 0)) : 0);
}
