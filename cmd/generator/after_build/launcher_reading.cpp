// Reading launchers whole: one at a time, or all of a run's at once on a
// few threads, each taking the next launcher when it is done with one.

#include "cmd/generator/after_build/launcher_reading.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvane {

LauncherReading readLauncher(const ByteSource& file, const Executable& executable, std::string_view target,
                             const std::function<bool()>& stop) {
  LauncherReading reading;
  reading.buildId = readGoBuildId(file, executable);
  if (!reading.buildId.id.empty()) reading.content = hashGoContent(file, executable, reading.buildId.id, stop);
  if (target == "darwin/arm64" && reading.content.outcome != ContentHash::Outcome::stopped) {
    reading.signature = checkMachO(file);
  }
  return reading;
}

std::vector<LauncherReading> readLaunchers(std::span<const LauncherToRead> launchers,
                                           const std::function<bool()>& stop) {
  std::vector<LauncherReading> readings(launchers.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next++) < launchers.size();) {
        readings[i] = readLauncher(*launchers[i].file, *launchers[i].executable, launchers[i].target, stop);
      }
    } catch (...) {
      // Out of memory, most likely: the run reports it once the threads end.
      const std::lock_guard<std::mutex> locked(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  const std::size_t wanted = std::min<std::size_t>(launchers.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, as many as the system gives
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return readings;
}

}  // namespace tarvane
