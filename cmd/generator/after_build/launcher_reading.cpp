// Reading launchers whole: one at a time, or all of a run's at once on a
// few threads, each taking the next hash to make when it is done with one.

#include "cmd/generator/after_build/launcher_reading.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cmd/generator/targets/targets.h"

namespace tarvane {

namespace {

// The two hashes of a launcher, which may run at the same time.
void readContent(const LauncherToRead& launcher, LauncherReading& reading, const std::function<bool()>& stop) {
  reading.buildId = readGoBuildId(*launcher.file, *launcher.executable);
  reading.writtenAnew = launcher.writtenAnew;
  if (!reading.buildId.id.empty() && !launcher.writtenAnew) {
    reading.content = hashGoContent(*launcher.file, *launcher.executable, reading.buildId.id, stop);
  }
}

bool isSigned(const LauncherToRead& launcher) {
  const TargetFacts* own = targetRow(launcher.target);
  return own != nullptr && own->signedByLinker;
}

}  // namespace

LauncherReading readLauncher(const LauncherToRead& launcher, const std::function<bool()>& stop) {
  LauncherReading reading;
  readContent(launcher, reading, stop);
  if (isSigned(launcher)) reading.signature = checkMachO(*launcher.file, stop);
  return reading;
}

std::vector<LauncherReading> readLaunchers(std::span<const LauncherToRead> launchers,
                                           const std::function<bool()>& stop) {
  std::vector<LauncherReading> readings(launchers.size());
  struct Task {
    std::size_t launcher;
    bool signature;
  };
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    tasks.push_back({i, false});
    if (isSigned(launchers[i])) tasks.push_back({i, true});
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next++) < tasks.size();) {
        const LauncherToRead& launcher = launchers[tasks[i].launcher];
        LauncherReading& reading = readings[tasks[i].launcher];
        if (tasks[i].signature) {
          reading.signature = checkMachO(*launcher.file, stop);
        } else {
          readContent(launcher, reading, stop);
        }
      }
    } catch (...) {
      // Out of memory, most likely: the run reports it once the threads end.
      const std::lock_guard<std::mutex> locked(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  const std::size_t wanted = std::min<std::size_t>(tasks.size(), std::max(1u, std::thread::hardware_concurrency()));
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
