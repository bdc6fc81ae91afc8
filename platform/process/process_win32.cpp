#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/win32.h"
#include "platform/files/files.h"
#include "platform/process/build_job_win32.h"
#include "platform/process/command_line.h"
#include "platform/process/interrupt_win32.h"
#include "platform/process/output_pipe.h"
#include "platform/process/process.h"

namespace tarvane::process {

namespace {

bool hasDirectoryPart(std::string_view name) { return name.find_first_of(":\\/") != std::string_view::npos; }

// An existing file that is not a directory.
bool isFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The extensions that make a file executable, lower case with their dot.
std::vector<std::string> executableExtensions() {
  std::vector<std::string> extensions;
  std::string list = lookupEnvironment("PATHEXT").value_or("");
  for (char& c : list) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string extension = list.substr(start, end - start);
    if (!extension.empty()) extensions.push_back(extension[0] == '.' ? extension : "." + extension);
    start = end + 1;
  }
  if (extensions.empty()) extensions = {".com", ".exe", ".bat", ".cmd"};
  return extensions;
}

// `file` itself when it has an extension already, else the first of
// `file` plus an executable extension that exists.
std::optional<std::string> findExecutable(const std::string& file, const std::vector<std::string>& extensions) {
  std::size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    std::size_t separator = file.find_last_of(":\\/");
    if ((separator == std::string::npos || separator < dot) && isFile(file)) return file;
  }
  for (const std::string& extension : extensions) {
    if (isFile(file + extension)) return file + extension;
  }
  return std::nullopt;
}

// The entries of PATH; an entry may be quoted to hold a ';'.
std::vector<std::string> searchPath() {
  std::vector<std::string> entries;
  std::string path = lookupEnvironment("PATH").value_or("");
  if (path.empty()) return entries;
  std::string entry;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(c);
    }
  }
  entries.push_back(entry);
  return entries;
}

// An inheritable copy of one of our standard handles, for the child.
class InheritableHandle {
 public:
  explicit InheritableHandle(HANDLE source) {
    HANDLE self = ::GetCurrentProcess();
    if (source == nullptr || source == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(self, source, self, &handle_, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      handle_ = source;
      owned_ = false;
    }
  }
  explicit InheritableHandle(HANDLE owned, bool) : handle_(owned) {}
  ~InheritableHandle() {
    if (owned_ && handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  InheritableHandle(const InheritableHandle&) = delete;
  InheritableHandle& operator=(const InheritableHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  bool owned_ = true;
};

// Limits what the child inherits to its three standard handles, so that no
// other inheritable handle of this process leaks into make and its children.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~HandleList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The handles of a created process, closed on every way out.
class ChildHandles {
 public:
  explicit ChildHandles(const PROCESS_INFORMATION& created) : process_(created.hProcess), thread_(created.hThread) {}
  ~ChildHandles() {
    ::CloseHandle(thread_);
    ::CloseHandle(process_);
  }
  ChildHandles(const ChildHandles&) = delete;
  ChildHandles& operator=(const ChildHandles&) = delete;
  HANDLE process() const { return process_; }
  HANDLE thread() const { return thread_; }

 private:
  HANDLE process_;
  HANDLE thread_;
};

// The program's environment with `variables` set or removed, as
// CreateProcessW takes it: "NAME=VALUE" entries, each ending in a NUL, and
// one more NUL. Names are compared without regard to case, as Windows does.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& variables) {
  auto upper = [](std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
  };
  std::vector<std::wstring> names;
  for (const auto& [name, value] : variables) names.push_back(upper(win32::widen(name)));
  std::wstring block;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\\work" begin with their "=".
      const std::wstring name = upper(std::wstring(text.substr(0, text.find(L'=', 1))));
      if (std::find(names.begin(), names.end(), name) == names.end()) block.append(text).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : variables) {
    if (value) block.append(win32::widen(name + "=" + *value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

HANDLE openNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<std::string> lookupEnvironment(const std::string& name) {
  std::wstring wideName = win32::widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return win32::narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

std::vector<std::string> environmentNames() {
  std::vector<std::string> names;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\\work" are the shell's, not variables.
      if (text.front() != L'=') names.push_back(win32::narrow(text.substr(0, text.find(L'='))));
    }
    ::FreeEnvironmentStringsW(strings);
  }
  return names;
}

// As the Windows shell finds programs, except that the current directory is
// never searched unless PATH names it by an absolute path: a file planted in
// the working directory must not be started in place of a system program.
std::optional<std::string> lookPath(const std::string& name) {
  const std::vector<std::string> extensions = executableExtensions();
  if (hasDirectoryPart(name)) return findExecutable(name, extensions);
  for (const std::string& directory : searchPath()) {
    if (directory.empty()) continue;
    std::optional<std::string> found = findExecutable(files::joinPath(directory, name), extensions);
    if (found && files::isAbsolute(*found)) return found;
  }
  return std::nullopt;
}

Error run(const Command& command) {
  if (command.argv.empty()) return Error::failure("exec: no command");
  const std::string& name = command.argv[0];
  std::optional<std::string> program = lookPath(name);
  if (!program) {
    if (hasDirectoryPart(name)) return Error::failure("exec: \"" + name + "\": file does not exist");
    return Error::failure("exec: \"" + name + "\": executable file not found in %PATH%");
  }
  std::wstring directory = win32::widen(command.directory);
  if (!command.directory.empty()) {
    DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return Error::failure("chdir " + command.directory + ": " + win32::systemMessage(::GetLastError()));
    }
  }

  // Once interrupted, nothing more is started.
  if (const DWORD status = interrupts::recorded(); status != 0) return Error::withStatus("interrupted", status);
  BuildJob job;
  if (Error error = job.create(); error.failed()) return error;

  std::optional<OutputPipe> pipe;
  if (command.output != nullptr) {
    if (Error error = pipe.emplace(command.output).open(); error.failed()) return error;
  }
  InheritableHandle input(openNullDevice(), true);
  InheritableHandle ownOutput(pipe ? nullptr : ::GetStdHandle(STD_OUTPUT_HANDLE));
  const HANDLE output = pipe ? pipe->childEnd() : ownOutput.get();
  InheritableHandle error(::GetStdHandle(STD_ERROR_HANDLE));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error.get();
  std::vector<HANDLE> inherited;
  for (HANDLE handle : {input.get(), output, error.get()}) {
    bool listed = false;
    for (HANDLE other : inherited) listed = listed || other == handle;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && !listed) inherited.push_back(handle);
  }
  HandleList handles(inherited);
  DWORD flags = 0;
  if (handles.get() != nullptr) {
    startup.lpAttributeList = handles.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // A process group of its own, where Ctrl-C is disabled, so that the
  // console's Ctrl-C reaches this program alone (which passes it on), and
  // suspended until it is held in the job, so that nothing it starts escapes.
  flags |= CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
  std::wstring application = win32::widen(*program);
  std::wstring line = win32::widen(commandLine(command.argv));
  std::wstring environment;
  if (!command.environment.empty()) {
    environment = environmentBlock(command.environment);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  PROCESS_INFORMATION created{};
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(),
                        command.directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &created)) {
    return Error::failure("fork/exec " + *program + ": " + win32::systemMessage(::GetLastError()));
  }
  ChildHandles child(created);
  Error refused = job.adopt(child.process());
  if (refused.ok() && !interrupts::beginBuild(created.dwProcessId)) {
    refused = Error::withStatus("interrupted", interrupts::recorded());
  }
  if (refused.ok() && ::ResumeThread(child.thread()) == static_cast<DWORD>(-1)) {
    refused = Error::failure("fork/exec " + *program + ": " + win32::systemMessage(::GetLastError()));
    interrupts::endBuild();
  }
  if (refused.failed()) {
    // It never ran; it holds the working directory until it is gone.
    ::TerminateProcess(child.process(), interrupts::kControlCExit);
    ::WaitForSingleObject(child.process(), kEndingBoundMs);
    return refused;
  }
  OutputPipe* collected = pipe ? &*pipe : nullptr;
  if (collected != nullptr) collected->closeChildEnd();
  Error result = waitForBuild(job, child.process(), command.endGrace, command.whileWaiting, collected);
  interrupts::endBuild();
  return result;
}

}  // namespace tarvane::process
