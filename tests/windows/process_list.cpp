// Lists the running processes of this Wine prefix, one executable name a
// line, so that the Windows end-to-end checks can tell that no process of a
// build outlived the run.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

int main() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "process_list: no snapshot: %lu\n", ::GetLastError());
    return 1;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    std::printf("%ls\n", entry.szExeFile);
  }
  ::CloseHandle(snapshot);
  return 0;
}
