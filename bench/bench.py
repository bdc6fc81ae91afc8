#!/usr/bin/env python3
"""What tarvane and its launchers cost, on the real Docker Engine: each
measure a pair of commands run alternately in one session, and a scale table
of whole builds for a small image and a large one.

Usage: bench.py BUILD_DIR [--runs-fast N] [--runs-slow N] [--runs-scale N]
                [--large-mb N] [--huge-mb N] [--render-json FILE] [--only 1,2,...,7]

BUILD_DIR holds a Release build with the benchmarks (tarvane, launcher_paths, bench/bench_timed,
bench/bench_standin, bench/bench_archive_check, bench/bench_check). The measures on the engine start a private Docker
Engine and registry of their own (scripts/docker-env.sh, state in
BUILD_DIR/docker) and stop them at the end. The state that the measures need
(offline Go module proxy and build cache, the engine's store with the two
benchmark images) is kept in BUILD_DIR and reused by the next run. The report
(markdown) goes to standard output and to BUILD_DIR/bench-report.md, the raw
samples to BUILD_DIR/bench-samples.json, progress to standard error.

Every sample is timed by bench_timed, which starts the command(s) itself, so
the time of this driver stays outside the figures. A and B alternate, and the
order flips on every round (AB, BA, AB, ...) so that a drift of the machine's
load falls on both alike. Figures are medians.
"""

import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SMALL = "localhost/tarvane-bench-small:1"
LARGE = "localhost/tarvane-bench-large:1"
# The image of --huge-mb, for the archive check at the size of the largest
# archive Go embeds.
HUGE = "localhost/tarvane-bench-huge:1"
TARGETS = ("darwin/amd64", "darwin/arm64", "linux/amd64", "windows/amd64")
# The module of the measured runs whose make is a stand-in: the launchers the
# stand-in writes must be of the run's module to pass tarvane's check.
MODULE = "example.com/hello"


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def log(message):
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def check(argv, env=None, cwd=None, stdin=subprocess.DEVNULL):
    result = subprocess.run(argv, env=env, cwd=cwd, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {result.returncode}:\n{result.stdout}")
    return result.stdout


def load_average():
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


def mib(size):
    return f"{size / 2**20:.1f} MiB"


class Bench:
    def __init__(self, build, runs_fast, runs_slow, runs_scale, large_mb):
        self.build = os.path.abspath(build)
        self.runs_fast = runs_fast
        self.runs_slow = runs_slow
        self.runs_scale = runs_scale
        self.large_bytes = large_mb * 1000 * 1000
        self.tarvane = os.path.join(self.build, "tarvane")
        self.timed_tool = os.path.join(self.build, "bench", "bench_timed")
        self.standin = os.path.join(self.build, "bench", "bench_standin")
        self.archive_check_tool = os.path.join(self.build, "bench", "bench_archive_check")
        self.launcher_paths_tool = os.path.join(self.build, "launcher_paths")
        self.standin_dynamic = os.path.join(self.build, "bench", "bench_standin_dynamic")
        self.check_tool = os.path.join(self.build, "bench", "bench_check")
        self.work = os.path.join(self.build, "bench-work")
        self.engine_dir = os.path.join(self.build, "docker")
        self.samples = {}
        self.results = {}
        self.loads = []
        self.started = time.monotonic()
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.base_env = dict(os.environ)
        self.base_env.pop("OS", None)
        self.base_env.pop("DOCKER", None)
        self.real_make = shutil.which("make")
        if not self.real_make:
            sys.exit("bench: GNU make is not on PATH")
        self.engine_env = None
        self.go = None
        self.engine_version = "not started"


    def launcher_paths(self, output, name="hello"):
        """The launchers of the default targets in `output`, joined by ':', as
        tarvane names them (the build's launcher_paths program)."""
        return ":".join(check([self.launcher_paths_tool, output, name, *TARGETS]).splitlines())

    def launcher_files(self):
        """A directory of small launchers of MODULE for TARGETS, one under each
        launcher's file name, that tarvane's check after make accepts: the
        stand-in makes copy them into place."""
        files = os.path.join(self.work, "launcher-files")
        if not os.path.isdir(files):
            os.makedirs(files)
            check([self.launcher_paths_tool, "--write", MODULE, files, "hello", *TARGETS])
        return files
    def step(self, message):
        """Logs the start of a step and samples the load average."""
        self.loads.append(load_average())
        log(f"{message} (load {self.loads[-1][0]:.2f})")

    # -- helpers ---------------------------------------------------------

    def timed(self, commands, env, cwd=None, may_fail=False):
        """Runs the commands one after another under bench_timed; returns
        (wall seconds, CPU seconds of all of them, per-command CPU list)."""
        argv = [self.timed_tool, "--"]
        for i, command in enumerate(commands):
            if i:
                argv.append("--then")
            argv.extend(command)
        result = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"bench: bench_timed failed: {result.stderr}")
        fields = [int(x) for x in result.stdout.split()]
        wall = fields[0] / 1e9
        statuses = fields[1::2]
        cpus = [x / 1e6 for x in fields[2::2]]
        for command, status in zip(commands, statuses):
            if status != 0 and not may_fail:
                # Once more with the output shown, for the reader.
                subprocess.run([self.timed_tool, "--show", "--"] + command, env=env, cwd=cwd)
                sys.exit(f"bench: {' '.join(command)} ended with status {status}")
        return wall, sum(cpus), cpus

    def alternate(self, key, runs, a, b, warmup=1):
        """a and b each take one sample (untimed preparation included) and
        return (wall, cpu, per-command cpu)."""
        for _ in range(warmup):
            a()
            b()
        samples = {"A": [], "B": []}
        for round_ in range(runs):
            order = (("A", a), ("B", b)) if round_ % 2 == 0 else (("B", b), ("A", a))
            for name, take in order:
                wall, cpu, parts = take()
                samples[name].append({"wall": wall, "cpu": cpu, "parts": parts})
        self.samples[key] = samples
        med = {name: {"wall": statistics.median(s["wall"] for s in samples[name]),
                      "cpu": statistics.median(s["cpu"] for s in samples[name])}
               for name in samples}
        # Each round's A against its own B: both met the same load, so the
        # median of these ratios is less at the mercy of a drifting load
        # than the ratio of the two medians.
        ratios = sorted(a["wall"] / b["wall"] for a, b in zip(samples["A"], samples["B"]))
        med["paired"] = {"median": statistics.median(ratios), "q1": ratios[len(ratios) // 4],
                         "q3": ratios[(3 * len(ratios)) // 4]}
        for name in samples:
            walls = sorted(s["wall"] for s in samples[name])
            med[name]["q1"] = walls[len(walls) // 4]
            med[name]["q3"] = walls[(3 * len(walls)) // 4]
        self.results[key] = med
        return med

    def path_with(self, directory, env):
        env = dict(env)
        env["PATH"] = directory + os.pathsep + env.get("PATH", "")
        return env

    def bin_dir(self, name, files):
        """A directory of programs put in front of PATH: name -> script text,
        or name -> path of a program to link."""
        directory = os.path.join(self.work, name)
        os.makedirs(directory, exist_ok=True)
        for program, content in files.items():
            path = os.path.join(directory, program)
            if content.startswith("/") and "\n" not in content:
                os.symlink(content, path)
            else:
                with open(path, "w") as f:
                    f.write(content)
                os.chmod(path, 0o755)
        return directory

    def docker(self, *args, may_fail=False):
        if may_fail:
            return subprocess.run(["docker", *args], env=self.engine_env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        return check(["docker", *args], env=self.engine_env)

    def remove_image(self, image):
        self.docker("rmi", "-f", image, may_fail=True)

    # -- set-up ----------------------------------------------------------

    def go_env(self):
        """The offline Go environment, kept in self.go."""
        base = os.path.join(self.build, "go-offline")
        check(["bash", os.path.join(SOURCE, "scripts", "go-offline.sh"), os.path.join(base, "proxy")])
        env = dict(self.base_env)
        env.update({
            "GOPROXY": "file://" + os.path.join(base, "proxy"),
            "GOSUMDB": "off",
            "GOFLAGS": "-mod=mod -modcacherw",
            "GOCACHE": os.path.join(base, "cache", "build"),
            "GOMODCACHE": os.path.join(base, "cache", "mod"),
            "GOTOOLCHAIN": "local",
            "CGO_ENABLED": "0",
        })
        self.go = env

    def start_engine(self):
        """The private engine and registry; the plain `docker` drives it."""
        result = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "docker-env.sh"), "start",
                                 self.engine_dir], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode == 77:
            sys.exit(f"bench: the Docker Engine is not installed (scripts/setup.sh installs it):\n{result.stderr}")
        if result.returncode != 0:
            sys.exit(f"bench: scripts/docker-env.sh start failed:\n{result.stderr}")
        env = dict(self.base_env)
        for line in result.stdout.splitlines():
            match = re.fullmatch(r"export (\w+)=(.*)", line)
            if match:
                env[match.group(1)] = match.group(2)
        self.engine_env = env
        self.engine_version = check(["docker", "version", "--format",
                                     "client {{.Client.Version}}, engine {{.Server.Version}}"], env=env).strip()

    def stop_engine(self):
        subprocess.run(["bash", os.path.join(SOURCE, "scripts", "docker-env.sh"), "stop", self.engine_dir],
                       stdin=subprocess.DEVNULL)

    def make_image(self, image, random_bytes):
        """busybox, a file that makes the image's layer its own, and
        random_bytes of random data, imported as one layer. Kept in the
        engine's store for the next run, which reuses it when its label
        tells the same amount of random data."""
        label = "{{index .Config.Labels \"tarvane.bench.random\"}}"
        kept = subprocess.run(["docker", "image", "inspect", "--format", label, image], env=self.engine_env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if kept.returncode != 0 or kept.stdout.strip() != str(random_bytes):
            self.remove_image(image)
            root = os.path.join(self.work, "image-root")
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(os.path.join(root, "bin"))
            os.makedirs(os.path.join(root, "data"))
            shutil.copy("/usr/bin/busybox", os.path.join(root, "bin", "busybox"))
            for tool in ("sh", "true", "ls", "cat"):
                os.symlink("busybox", os.path.join(root, "bin", tool))
            with open(os.path.join(root, "data", "layer-id"), "wb") as f:
                f.write(os.urandom(16).hex().encode())
            with open(os.path.join(root, "data", "random.bin"), "wb") as f:
                left = random_bytes
                while left > 0:
                    f.write(os.urandom(min(left, 1 << 20)))
                    left -= 1 << 20
            tar = subprocess.Popen(["tar", "-C", root, "-cf", "-", "."], stdout=subprocess.PIPE)
            check(["docker", "import", "--change", "ENV PATH=/bin", "--change", 'CMD ["/bin/sh"]',
                   "--change", f"LABEL tarvane.bench.random={random_bytes}", "-", image],
                  env=self.engine_env, stdin=tar.stdout)
            tar.stdout.close()
            if tar.wait() != 0:
                sys.exit("bench: tar of the image's root failed")
            shutil.rmtree(root)
        return int(self.docker("image", "inspect", "--format", "{{.Size}}", image).strip())

    def generate(self, env, output, image, extra, bin_dir=None):
        if bin_dir:
            env = self.path_with(bin_dir, env)
        check([self.tarvane, "--name", "hello", "--image", image, "--output", output] + extra, env=env)

    # -- the measures ----------------------------------------------------

    def measure_fixed_cost(self):
        """1: tarvane with a make that only writes small launchers, against
        that make."""
        self.step("1: tarvane's fixed cost")
        bin_dir = self.bin_dir("standin-make", {"make": self.standin})
        output = os.path.join(self.work, "out-fixed")
        launchers = dict(BENCH_LAUNCHERS=self.launcher_paths(output), BENCH_LAUNCHER_FILES=self.launcher_files())
        env = self.path_with(bin_dir, dict(self.base_env, **launchers))
        standin_make = os.path.join(bin_dir, "make")
        command = [self.tarvane, "--name", "hello", "--image", SMALL, "--output", output, "--module", MODULE]
        self.alternate("1", self.runs_fast, lambda: self.timed([command], env),
                       lambda: self.timed([[standin_make]], env), warmup=3)
        # The same with the stand-in dynamically linked, whose start costs
        # what a real make's start costs before it reads a file: shows how
        # the ratio hangs on the price of the child's own start.
        bin_dir = self.bin_dir("true-make", {"make": self.standin_dynamic})
        env = self.path_with(bin_dir, dict(self.base_env, **launchers))
        true_make = os.path.join(bin_dir, "make")
        self.alternate("1b", self.runs_fast, lambda: self.timed([command], env),
                       lambda: self.timed([[true_make]], env), warmup=3)

    def measure_build(self):
        """2: a full run with the real Go toolchain, against make by hand in
        a rendered copy of the same project."""
        self.step("2: tarvane against the bare build (real Go, four targets)")
        rendered = os.path.join(self.work, "rendered")
        # Copies the rendered project, and copies small launchers to where
        # tarvane checks them after make.
        copy_dir = self.bin_dir("copy-make", {"make": '#!/bin/sh\ncp -R . "$BENCH_RENDERED" || exit\n'
                                                      'IFS=:; for f in $BENCH_LAUNCHERS; do\n'
                                                      '  cp "$BENCH_LAUNCHER_FILES/${f##*/}" "$f" || exit\n'
                                                      'done\n'})
        go_env = self.go
        output = os.path.join(self.work, "out-build")
        env = dict(go_env, BENCH_RENDERED=rendered, BENCH_LAUNCHERS=self.launcher_paths(output),
                   BENCH_LAUNCHER_FILES=self.launcher_files())
        self.generate(env, output, SMALL, ["--module", MODULE], copy_dir)
        command = [self.tarvane, "--name", "hello", "--image", SMALL, "--output", output, "--module", MODULE]
        tmp = tempfile.gettempdir()

        def by_hand():
            # A fresh directory of the same kind as tarvane's scratch
            # directory, so that Go sees a new package path each time too.
            directory = tempfile.mkdtemp(prefix="hello", dir=tmp)
            try:
                shutil.copytree(rendered, directory, dirs_exist_ok=True)
                return self.timed([["make"]], go_env, cwd=directory)
            finally:
                shutil.rmtree(directory, ignore_errors=True)

        self.alternate("2", self.runs_slow, lambda: self.timed([command], go_env), by_hand)

    def measure_launcher(self, launcher):
        """3: a launcher whose image is present against `docker run` typed by
        hand, on the engine; then what bounds the difference."""
        self.step("3: a launcher's start against docker run by hand")
        env = self.engine_env
        run = ["docker", "run", "--rm", SMALL, "true"]
        self.alternate("3", self.runs_fast, lambda: self.timed([[launcher, "true"]], env),
                       lambda: self.timed([run], env), warmup=3)
        # The one call the launcher makes beyond the run: its image check.
        self.alternate("3b", self.runs_fast, lambda: self.timed([["docker", "image", "inspect", SMALL]], env),
                       lambda: self.timed([run], env), warmup=3)
        # The launcher's own cost, with a Docker that exits at once, against
        # calling that Docker twice (check and run).
        self.step("3c: the launcher's own start-up (a Docker that exits at once)")
        env = dict(self.base_env, DOCKER=self.standin)
        self.alternate("3c", self.runs_fast, lambda: self.timed([[launcher, "true"]], env),
                       lambda: self.timed([[self.standin, "inspect", SMALL],
                                           [self.standin, "run", "--rm", SMALL, "true"]], env), warmup=3)
        # The floor under that: the start of a Go program that does nothing,
        # built by the same toolchain, against one start of the stand-in.
        source = os.path.join(self.work, "empty-go")
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "main.go"), "w") as f:
            f.write("package main\n\nfunc main() {}\n")
        empty = os.path.join(source, "empty")
        check(["go", "build", "-o", empty, "main.go"], env=dict(self.go, GO111MODULE="off"), cwd=source)
        self.alternate("3d", self.runs_fast, lambda: self.timed([[empty]], env),
                       lambda: self.timed([[self.standin]], env), warmup=3)

    def scale_build(self, key, image, runs):
        """6: tarvane's whole build of the four default targets with --embed,
        each line of the recipe timed on its own (a make whose SHELL runs
        each line under GNU time), and the peak memory of the build tree.
        Returns the output directory and the archive the build embedded."""
        self.step(f"6: the embedding build of {image}, {runs} time(s)")
        parts_log = os.path.join(self.work, f"parts-{key}.log")
        archive = os.path.join(self.work, f"{key}.tar.gz")
        output = os.path.join(self.work, f"out-{key}")
        scratch = os.path.join(self.work, "tmp")
        os.makedirs(scratch, exist_ok=True)
        # The archive is kept by a hard link (TMPDIR is in the same
        # directory tree), so that keeping it costs the build nothing.
        bin_dir = self.bin_dir("parts-make", {
            "make": f'#!/bin/sh\n"{self.real_make}" SHELL="$BENCH_SHELL" "$@" || exit\n'
                    'ln -f image.tar.gz "$BENCH_ARCHIVE"\n',
            "timed-sh": '#!/bin/sh\nexec /usr/bin/time -a -o "$BENCH_PARTS" -f "%e %M %C" /bin/sh "$@"\n'})
        # Each build starts from the Go build cache as the pulling builds of
        # the set-up left it (the standard library and go-isatty compiled for
        # every target), as a user's machine has it: Go compiles the package
        # that embeds the archive anew, and what it caches for the image
        # stays out of the next build and out of the shared cache.
        cache = os.path.join(self.work, "go-cache-scale")
        env = self.path_with(bin_dir, dict(self.go, DOCKER_HOST=self.engine_env["DOCKER_HOST"], GOCACHE=cache))
        env.update(TMPDIR=scratch, BENCH_PARTS=parts_log, BENCH_ARCHIVE=archive,
                   BENCH_SHELL=os.path.join(bin_dir, "timed-sh"))
        memory = os.path.join(self.work, f"memory-{key}")
        command = ["/usr/bin/time", "-o", memory, "-f", "%M", self.tarvane, "--name", "hello", "--image", image,
                   "--output", output, "--embed"]
        builds = []
        for _ in range(runs):
            if os.path.exists(parts_log):
                os.remove(parts_log)
            shutil.rmtree(cache, ignore_errors=True)
            shutil.copytree(self.go["GOCACHE"], cache, symlinks=True)
            wall, cpu, _ = self.timed([command], env)
            with open(memory) as f:
                peak_kib = int(f.read().split()[-1])
            parts = {}
            with open(parts_log) as f:
                for line in f:
                    match = re.fullmatch(r"(\d+\.\d+) (\d+) /bin/sh -c (.*)\n?", line)
                    if match:
                        parts[part_name(match.group(3))] = {"wall": float(match.group(1)),
                                                            "peak": int(match.group(2)) * 1024}
            rest = wall - sum(part["wall"] for part in parts.values())
            builds.append({"wall": wall, "cpu": cpu, "peak": peak_kib * 1024, "parts": parts, "rest": rest})
        # Once more into the same output with the last build's cache: go
        # build finds every launcher up to date and keeps it.
        self.results[key]["rebuild"] = self.timed([command], env)[0]
        shutil.rmtree(cache, ignore_errors=True)
        self.samples[f"{key}-build"] = builds
        self.results[key]["build"] = {
            "wall": statistics.median(b["wall"] for b in builds),
            "cpu": statistics.median(b["cpu"] for b in builds),
            "peak": max(b["peak"] for b in builds),
            "rest": statistics.median(b["rest"] for b in builds),
            "parts": {name: {"wall": statistics.median(b["parts"][name]["wall"] for b in builds),
                             "peak": max(b["parts"][name]["peak"] for b in builds)}
                      for name in builds[0]["parts"]},
        }
        self.results[key]["archive"] = os.path.getsize(archive)
        self.results[key]["launchers"] = {name: os.path.getsize(os.path.join(output, name))
                                          for name in sorted(os.listdir(output))}
        return output, archive

    def measure_checks(self, key, output, runs):
        """7: the checks tarvane makes of the launchers after the build
        (bench_check, as the run makes them: the headers, the content ID of
        every launcher go build kept, all of them read at once, Go's build
        information, the darwin/arm64 signature page by page) on a build's
        four launchers: as a second build finds them up to date and keeps
        them (every one hashed), as a build writes them anew (the signature
        alone hashed), kept but checked one after the other on one thread;
        and the darwin/arm64 launcher alone, kept."""
        self.step(f"7: the checks after the build on the {key} build's launchers")
        darwin = os.path.join(output, check([self.launcher_paths_tool, output, "hello", "darwin/arm64"]).strip())
        info = check(["go", "version", "-m", darwin], env=self.go)
        module = re.search(r"^\tpath\t(\S+)$", info, re.M).group(1)
        commands = {"all": [self.check_tool, module, output, "hello", *TARGETS],
                    "written": [self.check_tool, "--written", module, output, "hello", *TARGETS],
                    "serial": [self.check_tool, "--serial", module, output, "hello", *TARGETS],
                    "darwin/arm64": [self.check_tool, module, output, "hello", "darwin/arm64"]}
        samples = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                samples[name].append(self.timed([command], self.go)[:2])
        self.samples[f"{key}-checks"] = samples
        self.results.setdefault(key, {})["checks"] = {
            name: {"wall": statistics.median(wall for wall, _ in taken), "cpu": statistics.median(cpu for _, cpu in taken)}
            for name, taken in samples.items()}
        self.results[key]["darwin-arm64"] = os.path.getsize(darwin)

    def measure_first_start(self, key, image, launcher, archive, runs, warmup):
        """4: an embedding launcher's first start (image removed before each
        sample, outside the timing) against `docker load < archive` and
        `docker run` by hand."""
        self.step(f"{key}: an embedding launcher's first start, {image}")
        env = self.engine_env
        load = ["sh", "-c", 'docker load < "$1"', "sh", archive]
        run = ["docker", "run", "--rm", image, "true"]

        def with_launcher():
            self.remove_image(image)
            return self.timed([[launcher, "true"]], env)

        def by_hand():
            self.remove_image(image)
            return self.timed([load, run], env)

        self.alternate(key, runs, with_launcher, by_hand, warmup=warmup)
        # What the launcher does beyond the commands by hand: its check for
        # the image, which fails here.
        self.remove_image(image)
        checks = [self.timed([["docker", "image", "inspect", image]], env, may_fail=True)[0]
                  for _ in range(max(runs, 3))]
        self.results[key]["missing-check"] = statistics.median(checks)
        # Leave the image in the store, as the set-up found it.
        check(load, env=env)

    def measure_archive_check(self, key, image, archive, runs):
        """7: the check of the image archive that tarvane makes after an
        embedding build (bench_archive_check, on the archive that build
        embedded) against `gzip -dc` of the same archive to the null device:
        both decompress the whole stream, as fresh from the disk cache as
        after the build that wrote it."""
        self.step(f"{key}: the image archive's check against gzip -dc, {image}")
        directory = os.path.join(self.work, f"check-{key}")
        os.makedirs(directory, exist_ok=True)
        kept = os.path.join(directory, "image.tar.gz")
        if os.path.exists(kept):
            os.remove(kept)
        os.link(archive, kept)
        checking = [self.archive_check_tool, directory, image]
        gunzip = ["sh", "-c", 'gzip -dc "$1" > /dev/null', "sh", archive]
        env = self.base_env
        self.alternate(key, runs, lambda: self.timed([checking], env), lambda: self.timed([gunzip], env), warmup=1)
        os.remove(kept)

    def measure_piped_load(self, image, archive, runs):
        """4c: `docker load` of the archive through a pipe, as a launcher
        feeds it, against the same load from the file."""
        self.step(f"4c: docker load from a pipe against from the file, {image}")
        env = self.engine_env
        piped = ["sh", "-c", 'cat "$1" | docker load', "sh", archive]
        from_file = ["sh", "-c", 'docker load < "$1"', "sh", archive]

        def take(command):
            self.remove_image(image)
            return self.timed([command], env)

        self.alternate("4c", runs, lambda: take(piped), lambda: take(from_file), warmup=0)

    def sizes(self, launchers_dir):
        stripped = os.path.join(self.work, "tarvane-stripped")
        shutil.copy(self.tarvane, stripped)
        check(["strip", stripped])
        self.results["5"] = {
            "tarvane": os.path.getsize(self.tarvane),
            "tarvane stripped": os.path.getsize(stripped),
            "launchers": {name: os.path.getsize(os.path.join(launchers_dir, name))
                          for name in sorted(os.listdir(launchers_dir))},
        }

    def engine_peaks(self):
        """Peak resident memory (VmHWM) of the engine's dockerd and its
        containerd over their lives, which the run spans."""
        with open(os.path.join(self.engine_dir, "dockerd.pid")) as f:
            dockerd = f.read().strip()
        peaks = {"dockerd": vm_hwm(dockerd)}
        for entry in os.listdir("/proc"):
            if entry.isdigit() and parent_and_name(entry) == (dockerd, "containerd"):
                peaks["containerd"] = vm_hwm(entry)
        self.results["engine"] = peaks

    # -- report ----------------------------------------------------------

    def machine(self):
        def first_line(argv):
            try:
                out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
                return out.strip().splitlines()[0] if out.strip() else "?"
            except OSError:
                return "absent"
        cpu = "?"
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as f:
            memory = f.readline().split(":", 1)[1].strip()
        return {
            "nproc": os.cpu_count(),
            "cpu": cpu,
            "memory": memory,
            "kernel": platform.release(),
            "go": first_line(["go", "version"]),
            "docker": f"Docker {self.engine_version}",
            "containerd": first_line(["containerd", "--version"]),
            "runc": first_line(["runc", "--version"]),
            "make": first_line([self.real_make, "--version"]),
            "gzip": first_line(["gzip", "--version"]),
            "compiler": first_line(["c++", "--version"]),
        }

    def report(self, render_json):
        r = self.results
        lines = []
        out = lines.append
        m = self.machine()
        ones = [load[0] for load in self.loads]
        out("# tarvane benchmark report")
        out("")
        out(f"Machine: {m['nproc']} CPUs, {m['cpu']}, {m['memory']} memory, Linux {m['kernel']}")
        out(f"Tools: {m['go']}; {m['docker']} (vfs storage); {m['containerd']}; {m['runc']}; {m['make']}; "
            f"{m['gzip']}; {m['compiler']}")
        if ones:
            out(f"Load average (1 min): {ones[0]:.2f} at the start, {ones[-1]:.2f} at the end, "
                f"{min(ones):.2f} to {max(ones):.2f} over the {len(ones)} steps of the run; "
                f"5 and 15 min at the end: {self.loads[-1][1]:.2f}, {self.loads[-1][2]:.2f}")
        out(f"Duration of the run: {(time.monotonic() - self.started) / 60:.1f} min")
        out(f"Rounds per side: {self.runs_fast} (measures 1, 3), {self.runs_slow} (2, 4), "
            f"{self.runs_scale} (the scale builds, 4L); medians, A and B alternating; the paired ratio is the "
            "median of each round's A/B")
        out("")
        out("| # | Measure | A median | B median | Ratio A/B | Paired ratio (quartiles) | Goal | Met |")
        out("|---|---|---|---|---|---|---|---|")

        def row(key, title, goal=None, unit="ms"):
            if key not in r or "A" not in r[key]:
                return
            a, b = r[key]["A"]["wall"], r[key]["B"]["wall"]
            ratio = a / b
            scale = 1000 if unit == "ms" else 1
            paired = r[key]["paired"]
            goal_cells = f"<= {goal:.2f} | {'yes' if ratio <= goal else 'no'}" if goal else "- | -"
            out(f"| {key} | {title} | {a * scale:.2f} {unit} | {b * scale:.2f} {unit} | "
                f"{ratio:.3f} | {paired['median']:.3f} ({paired['q1']:.3f}-{paired['q3']:.3f}) | {goal_cells} |")

        row("1", "tarvane, make exits at once / that make alone", 1.5)
        row("1b", "the same, make = the stand-in dynamically linked", 1.5)
        row("2", "tarvane, real Go, 4 targets / make by hand", 1.02, "s")
        row("3", "launcher, image present / `docker run --rm IMAGE true` by hand", 1.10)
        row("3b", "`docker image inspect IMAGE` / `docker run --rm IMAGE true`")
        row("3c", "launcher, Docker exits at once / that Docker twice")
        row("3d", "empty Go program / a program that exits at once")
        row("4", "embedding launcher, first start / `docker load < archive && docker run` by hand", 1.00, "s")
        row("4L", "the same, large image", 1.00, "s")
        row("4c", "large image: `cat archive \\| docker load` / `docker load < archive`", unit="s")
        row("7", "small image: the archive's check / `gzip -dc archive > /dev/null`", unit="s")
        row("7L", "the same, large image", unit="s")
        row("7H", "the same, huge image", unit="s")
        out("")

        def ms(seconds):
            return f"{1000 * seconds:.2f} ms"

        def missing_check(m):
            return f"the launcher's check for the missing image (`docker image inspect`) alone {ms(m['missing-check'])}"

        # Each measure's notes, from its medians A and B and all its results.
        notes = {
            "1": lambda a, b, m: f"tarvane's own CPU time {ms(a['cpu'] - b['cpu'])} (user+sys {ms(a['cpu'])}, of "
                                 f"which the stand-in make {ms(b['cpu'])}); its own wall time {ms(a['wall'] - b['wall'])}",
            "1b": lambda a, b, m: f"tarvane's own CPU time {ms(a['cpu'] - b['cpu'])} (stand-in {ms(b['cpu'])}); its own "
                                  f"wall time {ms(a['wall'] - b['wall'])}",
            "2": lambda a, b, m: f"difference {a['wall'] - b['wall']:+.3f} s; wall quartiles A {a['q1']:.2f}-"
                                 f"{a['q3']:.2f} s, B {b['q1']:.2f}-{b['q3']:.2f} s; CPU A {a['cpu']:.2f} s, "
                                 f"B {b['cpu']:.2f} s",
            "3": lambda a, b, m: f"the launcher takes {ms(a['wall'] - b['wall'])} beyond `docker run` (wall quartiles "
                                 f"A {ms(a['q1'])}-{ms(a['q3'])}, B {ms(b['q1'])}-{ms(b['q3'])})",
            "3b": lambda a, b, m: f"`docker image inspect` alone takes {ms(a['wall'])}",
            "3c": lambda a, b, m: f"the launcher's own start-up {ms(a['wall'] - b['wall'])} wall, "
                                  f"{ms(a['cpu'] - b['cpu'])} CPU beyond the two Docker calls",
            "3d": lambda a, b, m: f"an empty Go program starts in {ms(a['wall'])} wall, {ms(a['cpu'])} CPU; the "
                                  f"stand-in in {ms(b['wall'])} wall, {ms(b['cpu'])} CPU",
            "4": lambda a, b, m: f"difference {a['wall'] - b['wall']:+.3f} s; wall quartiles A {a['q1']:.2f}-"
                                 f"{a['q3']:.2f} s, B {b['q1']:.2f}-{b['q3']:.2f} s; {missing_check(m)}",
        }
        notes["4L"] = notes["4"]
        for key, note in notes.items():
            if key in r and "A" in r[key]:
                out(f"- {key}: " + note(r[key]["A"], r[key]["B"], r[key]))
        if "2" in r and "checks" in r.get("pulling", {}):
            c, build = r["pulling"]["checks"], r["2"]["A"]["wall"]
            out(f"- 7P: the checks of the four pulling launchers of measure 2, written anew: {c['written']['wall']:.3f} s "
                f"wall, {100 * c['written']['wall'] / build:.1f} % of the build; kept, four at once: "
                f"{c['all']['wall']:.3f} s wall, {c['all']['cpu']:.3f} s CPU, {100 * c['all']['wall'] / build:.1f} %; "
                f"one after the other: {c['serial']['wall']:.3f} s wall, {100 * c['serial']['wall'] / build:.1f} %")
        self.report_scale(out)
        if "5" in r:
            s = r["5"]
            out("")
            out("## Sizes of tarvane and the pulling launchers (5)")
            out("")
            out("| File | Bytes | MiB |")
            out("|---|---|---|")
            out(f"| tarvane (Release, as built) | {s['tarvane']} | {s['tarvane'] / 2**20:.2f} |")
            out(f"| tarvane, stripped | {s['tarvane stripped']} | {s['tarvane stripped'] / 2**20:.2f} |")
            for name, size in s["launchers"].items():
                out(f"| {name} (pulling) | {size} | {size / 2**20:.2f} |")
        if render_json:
            report_render(out, render_json)
        return "\n".join(lines) + "\n"

    def report_scale(self, out):
        r = self.results
        sizes = [(key, name) for key, name in (("small", "small image"), ("large", "large image"),
                                               ("huge", "huge image")) if key in r]
        if not sizes:
            return
        out("")
        out("## Scale: the embedding build of the four default targets (6)")
        out("")
        out("| | " + " | ".join(name for _, name in sizes) + " |")
        out("|---|" + "---|" * len(sizes))

        def line(title, cell):
            out(f"| {title} | " + " | ".join(cell(key) for key, _ in sizes) + " |")

        line("image (`docker image inspect` size)", lambda key: mib(r[key]["image"]))
        line("archive (`image.tar.gz`)", lambda key: mib(r[key]["archive"]))
        line("whole build (tarvane), wall", lambda key: f"{r[key]['build']['wall']:.2f} s")
        line("whole build, CPU of the build tree", lambda key: f"{r[key]['build']['cpu']:.2f} s")
        line("peak RSS of the build tree", lambda key: mib(r[key]["build"]["peak"]))
        for name in r[sizes[0][0]]["build"]["parts"]:
            line(f"&nbsp;&nbsp;{name}: wall, peak RSS",
                 lambda key, n=name: f"{r[key]['build']['parts'][n]['wall']:.2f} s, "
                                     f"{mib(r[key]['build']['parts'][n]['peak'])}")
        line("&nbsp;&nbsp;the rest (tarvane, make, the shells)", lambda key: f"{r[key]['build']['rest']:.2f} s")
        if all("checks" in r[key] for key, _ in sizes):
            checks = lambda key, name: r[key]["checks"][name]
            line("&nbsp;&nbsp;the checks of the launchers (7), written anew: wall, CPU, share of the build",
                 lambda key: f"{checks(key, 'written')['wall']:.2f} s, {checks(key, 'written')['cpu']:.2f} s, "
                             f"{100 * checks(key, 'written')['wall'] / r[key]['build']['wall']:.1f} %")
            line("a second build, every launcher up to date and kept: wall",
                 lambda key: f"{r[key]['rebuild']:.2f} s")
            line("&nbsp;&nbsp;the checks of the launchers kept (7), four at once: wall, CPU, share of that build",
                 lambda key: f"{checks(key, 'all')['wall']:.2f} s, {checks(key, 'all')['cpu']:.2f} s, "
                             f"{100 * checks(key, 'all')['wall'] / r[key]['rebuild']:.1f} %")
            line("&nbsp;&nbsp;the same, one after the other on one thread: wall, CPU, share of that build",
                 lambda key: f"{checks(key, 'serial')['wall']:.2f} s, {checks(key, 'serial')['cpu']:.2f} s, "
                             f"{100 * checks(key, 'serial')['wall'] / r[key]['rebuild']:.1f} %")
            line("&nbsp;&nbsp;darwin/arm64 alone (content ID and signature): wall, throughput",
                 lambda key: f"{checks(key, 'darwin/arm64')['wall']:.2f} s, "
                             f"{r[key]['darwin-arm64'] / checks(key, 'darwin/arm64')['wall'] / 1e6:.0f} MB/s")
        for launcher in r[sizes[0][0]]["launchers"]:
            line(launcher, lambda key, n=launcher: mib(r[key]["launchers"][n]))
        checked = {"small": "7", "large": "7L", "huge": "7H"}
        if all(checked[key] in r for key, _ in sizes):
            line("the image archive's check after the build (7): wall, CPU, share of the whole build's wall",
                 lambda key: f"{r[checked[key]]['A']['wall']:.2f} s, {r[checked[key]]['A']['cpu']:.2f} s, "
                             f"{100 * r[checked[key]]['A']['wall'] / r[key]['build']['wall']:.1f} %")
            line("&nbsp;&nbsp;`gzip -dc archive > /dev/null`: wall, CPU",
                 lambda key: f"{r[checked[key]]['B']['wall']:.2f} s, {r[checked[key]]['B']['cpu']:.2f} s")
        first = {"small": "4", "large": "4L"}
        if all(first.get(key) in r for key, _ in sizes):
            line("first start of hello-linux-amd64, launcher / by hand (4, 4L)",
                 lambda key: f"{r[first[key]]['A']['wall']:.2f} s / {r[first[key]]['B']['wall']:.2f} s")
        if "engine" in r:
            peaks = ", ".join(f"{name} {mib(size)}" for name, size in r["engine"].items())
            out("")
            out(f"The engine's own peak RSS over the whole run (VmHWM; outside the build tree): {peaks}.")


def part_name(command):
    """The recipe line's part: go mod init, go mod tidy, docker save, gzip,
    or go build OS/ARCH."""
    build = re.match(r"GOOS=(\S+) GOARCH=(\S+) go build", command)
    if build:
        return f"go build {build.group(1)}/{build.group(2)}"
    if " save " in command:
        return "docker save"
    for name in ("go mod init", "go mod tidy", "gzip"):
        if command.startswith(name):
            return name
    return command


def vm_hwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def parent_and_name(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    return stat[stat.rindex(")") + 2:].split()[1], name


def report_render(out, path):
    """The rendering micro-benchmark's figures from its JSON output."""
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    out("")
    out("## Rendering micro-benchmark (CPU time per iteration)")
    out("")
    out("| Benchmark | CPU |")
    out("|---|---|")
    for item in benchmarks:
        label = item["name"] + (f" ({item['label']})" if item.get("label") else "")
        cpu, unit = item["cpu_time"], item["time_unit"]
        if unit == "ns":
            cpu, unit = cpu / 1000, "us"
        out(f"| {label} | {cpu:.2f} {unit} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs-fast", type=int, default=31)
    parser.add_argument("--runs-slow", type=int, default=11)
    parser.add_argument("--runs-scale", type=int, default=3)
    parser.add_argument("--large-mb", type=int, default=300)
    parser.add_argument("--huge-mb", type=int, default=0)
    parser.add_argument("--render-json")
    parser.add_argument("--only", default="1,2,3,4,5,6,7")
    args = parser.parse_args()
    only = set(args.only.split(","))
    # A termination request ends the run through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    bench = Bench(args.build, args.runs_fast, args.runs_slow, args.runs_scale, args.large_mb)
    bench.step("start")
    if "1" in only:
        bench.measure_fixed_cost()
    bench.step("set-up: offline Go module proxy; pulling launchers for the four default targets")
    bench.go_env()
    launchers = os.path.join(bench.work, "out-launchers")
    bench.generate(bench.go, launchers, SMALL, [])
    if "2" in only:
        bench.measure_build()
        if "7" in only:
            bench.measure_checks("pulling", os.path.join(bench.work, "out-build"), args.runs_slow)
    if "5" in only:
        bench.sizes(launchers)
    if only & {"3", "4", "6", "7"}:
        bench.step("set-up: the private Docker Engine and the two benchmark images")
        bench.start_engine()
        try:
            bench.results["small"] = {"image": bench.make_image(SMALL, 0)}
            if "3" in only:
                bench.measure_launcher(os.path.join(launchers, "hello-linux-amd64"))
            if only & {"4", "6", "7"}:
                output, archive = bench.scale_build("small", SMALL, args.runs_scale)
                if only & {"4", "6"}:
                    bench.measure_first_start("4", SMALL, os.path.join(output, "hello-linux-amd64"), archive,
                                              args.runs_slow, warmup=1)
                if "7" in only:
                    bench.measure_checks("small", output, args.runs_scale)
                    bench.measure_archive_check("7", SMALL, archive, args.runs_slow)
            if only & {"6", "7"}:
                bench.results["large"] = {"image": bench.make_image(LARGE, bench.large_bytes)}
                output, archive = bench.scale_build("large", LARGE, args.runs_scale)
                if "6" in only:
                    bench.measure_first_start("4L", LARGE, os.path.join(output, "hello-linux-amd64"), archive,
                                              args.runs_scale, warmup=0)
                    bench.measure_piped_load(LARGE, archive, args.runs_scale)
                if "7" in only:
                    bench.measure_checks("large", output, args.runs_scale)
                    bench.measure_archive_check("7L", LARGE, archive, args.runs_scale)
                # The large launchers and archive take much room; the figures
                # are taken.
                shutil.rmtree(output)
                os.remove(archive)
            if "7" in only and args.huge_mb:
                # One build: at this size each takes minutes and gigabytes.
                bench.results["huge"] = {"image": bench.make_image(HUGE, args.huge_mb * 1000 * 1000)}
                output, archive = bench.scale_build("huge", HUGE, 1)
                bench.measure_checks("huge", output, args.runs_scale)
                bench.measure_archive_check("7H", HUGE, archive, args.runs_scale)
                shutil.rmtree(output)
                os.remove(archive)
            bench.engine_peaks()
        finally:
            bench.step("stopping the private Docker Engine")
            bench.stop_engine()
    bench.step("end")

    report = bench.report(args.render_json)
    with open(os.path.join(bench.build, "bench-report.md"), "w") as f:
        f.write(report)
    with open(os.path.join(bench.build, "bench-samples.json"), "w") as f:
        json.dump({"results": bench.results, "samples": bench.samples}, f, indent=1)
    print(report, end="")


if __name__ == "__main__":
    main()
