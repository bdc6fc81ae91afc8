#!/usr/bin/env python3
"""What tarvane and its launchers cost, each measure a pair of commands run
alternately in one session.

Usage: bench.py BUILD_DIR [--runs-fast N] [--runs-slow N] [--only 1,2,...]

BUILD_DIR holds a Release build with the benchmarks (tarvane, bench/bench_timed,
bench/bench_standin). The state that the measures need (offline Go module
proxy and build cache, a private Podman store with the benchmark image) is
kept in BUILD_DIR and reused by the next run. The report goes to standard
output and to BUILD_DIR/bench-report.md, the raw samples to
BUILD_DIR/bench-samples.json.

Every sample is timed by bench_timed, which starts the command(s) itself, so
the time of this driver stays outside the figures. A and B alternate, and the
order flips on every round (AB, BA, AB, ...) so that a drift of the machine's
load falls on both alike. Figures are medians.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

IMAGE = "localhost/tarvane-bench:1"
# Incompressible data in the benchmark image: the embedded archive and the
# load cannot shrink it.
RANDOM_MIB = 24

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def log(message):
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def check(argv, env=None, cwd=None, quiet=True):
    result = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {result.returncode}:\n{result.stdout}")
    if not quiet:
        print(result.stdout, file=sys.stderr, end="")
    return result.stdout


class Bench:
    def __init__(self, build, runs_fast, runs_slow):
        self.build = os.path.abspath(build)
        self.runs_fast = runs_fast
        self.runs_slow = runs_slow
        self.tarvane = os.path.join(self.build, "tarvane")
        self.timed_tool = os.path.join(self.build, "bench", "bench_timed")
        self.standin = os.path.join(self.build, "bench", "bench_standin")
        self.work = os.path.join(self.build, "bench-work")
        self.samples = {}
        self.results = {}
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.base_env = dict(os.environ)
        self.base_env.pop("OS", None)
        self.base_env.pop("DOCKER", None)
        self.real_make = shutil.which("make")
        if not self.real_make:
            sys.exit("bench: GNU make is not on PATH")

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

    # -- set-up ----------------------------------------------------------

    def go_env(self):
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
        return env

    def podman_env(self):
        exports = check(["bash", os.path.join(SOURCE, "scripts", "podman-env.sh"),
                         os.path.join(self.build, "podman")])
        env = dict(self.base_env)
        for line in exports.splitlines():
            if line.startswith("export "):
                name, _, value = line[len("export "):].partition("=")
                env[name] = value.strip("'\"")
        return env

    def make_image(self, env):
        """busybox plus RANDOM_MIB MiB of random data, imported as one layer."""
        if subprocess.run(["podman", "image", "exists", IMAGE], env=env).returncode == 0:
            check(["podman", "rmi", "-f", IMAGE], env=env)
        root = os.path.join(self.work, "image-root")
        os.makedirs(os.path.join(root, "bin"))
        os.makedirs(os.path.join(root, "data"))
        shutil.copy("/usr/bin/busybox", os.path.join(root, "bin", "busybox"))
        for tool in ("sh", "true", "ls", "cat"):
            os.symlink("busybox", os.path.join(root, "bin", tool))
        with open(os.path.join(root, "data", "random.bin"), "wb") as f:
            for _ in range(RANDOM_MIB):
                f.write(os.urandom(1 << 20))
        archive = os.path.join(self.work, "image-root.tar")
        check(["tar", "-C", root, "-cf", archive, "."])
        check(["podman", "import", "--change", "ENV PATH=/bin", "--change", 'CMD ["/bin/sh"]',
               archive, IMAGE], env=env)
        shutil.rmtree(root)
        os.remove(archive)
        size = check(["podman", "image", "inspect", "--format", "{{.Size}}", IMAGE], env=env).strip()
        self.results["image_bytes"] = int(size)

    def generate(self, env, output, extra, bin_dir=None):
        if bin_dir:
            env = self.path_with(bin_dir, env)
        check([self.tarvane, "--name", "hello", "--image", IMAGE, "--output", output] + extra, env=env)

    # -- the measures ----------------------------------------------------

    def measure_fixed_cost(self):
        """1: tarvane with a make that exits at once, against that make."""
        log("1: tarvane's fixed cost")
        bin_dir = self.bin_dir("standin-make", {"make": self.standin})
        env = self.path_with(bin_dir, self.base_env)
        output = os.path.join(self.work, "out-fixed")
        standin_make = os.path.join(bin_dir, "make")
        command = [self.tarvane, "--name", "hello", "--image", IMAGE, "--output", output]
        med = self.alternate(
            "1", self.runs_fast,
            lambda: self.timed([command], env),
            lambda: self.timed([[standin_make]], env), warmup=3)
        self.results["1"] = med
        # The same with a dynamically linked stand-in (coreutils true), whose
        # start costs what a real make's start costs before it reads a file:
        # shows how the ratio hangs on the price of the child's own start.
        bin_dir = self.bin_dir("true-make", {"make": shutil.which("true")})
        env = self.path_with(bin_dir, self.base_env)
        true_make = os.path.join(bin_dir, "make")
        med = self.alternate(
            "1b", self.runs_fast,
            lambda: self.timed([command], env),
            lambda: self.timed([[true_make]], env), warmup=3)
        self.results["1b"] = med

    def measure_build(self, go_env):
        """2: a full run with the real Go toolchain, against make by hand in
        a rendered copy of the same project."""
        log("2: tarvane against the bare build (real Go, four targets)")
        rendered = os.path.join(self.work, "rendered")
        copy_dir = self.bin_dir("copy-make", {"make": '#!/bin/sh\nexec cp -R . "$BENCH_RENDERED"\n'})
        env = dict(go_env, BENCH_RENDERED=rendered)
        output = os.path.join(self.work, "out-build")
        self.generate(env, output, [], copy_dir)
        command = [self.tarvane, "--name", "hello", "--image", IMAGE, "--output", output]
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

        med = self.alternate("2", self.runs_slow, lambda: self.timed([command], go_env), by_hand)
        self.results["2"] = med

    def measure_launcher(self, launcher, go_env):
        """3: a launcher whose image is present, with a Docker that exits at
        once, against calling that Docker twice (check and run)."""
        log("3: the launcher's overhead")
        env = dict(self.base_env, DOCKER=self.standin)
        med = self.alternate(
            "3", self.runs_fast,
            lambda: self.timed([[launcher, "true"]], env),
            lambda: self.timed([[self.standin, "inspect", IMAGE],
                                [self.standin, "run", "--rm", IMAGE, "true"]], env), warmup=3)
        self.results["3"] = med
        # The floor under that: the start of a Go program that does nothing,
        # built by the same toolchain, against one start of the stand-in.
        source = os.path.join(self.work, "empty-go")
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "main.go"), "w") as f:
            f.write("package main\n\nfunc main() {}\n")
        empty = os.path.join(source, "empty")
        check(["go", "build", "-o", empty, "main.go"], env=dict(go_env, GO111MODULE="off"), cwd=source)
        med = self.alternate(
            "3b", self.runs_fast,
            lambda: self.timed([[empty]], env),
            lambda: self.timed([[self.standin]], env), warmup=3)
        self.results["3b"] = med

    def measure_embedded(self, go_env, podman_env):
        """4: first start of an embedding launcher against gzip -dc | load
        and run by hand, with Podman."""
        log("4: the embedded path (Podman)")
        archive = os.path.join(self.work, "image.tar.gz")
        keep_dir = self.bin_dir("keep-make", {
            "make": f'#!/bin/sh\n"{self.real_make}" "$@" && cp image.tar.gz "$BENCH_ARCHIVE"\n'})
        env = dict(go_env)
        for name in ("CONTAINERS_CONF", "CONTAINERS_STORAGE_CONF"):
            env[name] = podman_env[name]
        env.update(DOCKER="podman", BENCH_ARCHIVE=archive)
        output = os.path.join(self.work, "out-embed")
        self.generate(env, output, ["--embed", "--target", "linux/amd64"], keep_dir)
        launcher = os.path.join(output, "hello-linux-amd64")
        self.results["archive_bytes"] = os.path.getsize(archive)
        self.results["embed_launcher_bytes"] = os.path.getsize(launcher)

        bridge = os.path.join(SOURCE, "scripts", "docker-podman.sh")
        run_env = dict(podman_env, DOCKER=bridge)

        def remove_image():
            subprocess.run(["podman", "rmi", "-f", IMAGE], env=podman_env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def with_launcher():
            remove_image()
            return self.timed([[launcher, "true"]], run_env)

        def by_hand():
            remove_image()
            return self.timed([["sh", "-c", 'gzip -dc "$1" | "$2" load', "sh", archive, bridge],
                               [bridge, "run", "--rm", IMAGE, "true"]], run_env)

        med = self.alternate("4", self.runs_slow, with_launcher, by_hand)
        self.results["4"] = med
        # What the launcher does beyond the commands by hand: its own start
        # and the check for the image, which fails here.
        remove_image()
        inspect = [self.timed([[bridge, "inspect", IMAGE]], run_env, may_fail=True)[0]
                   for _ in range(self.runs_slow)]
        self.results["4b"] = statistics.median(inspect)
        # Leave the image in the store, as the set-up found it.
        check(["sh", "-c", 'gzip -dc "$1" | podman load', "sh", archive], env=podman_env)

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

    # -- report ----------------------------------------------------------

    def machine(self):
        def first_line(argv):
            try:
                out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True).stdout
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
            "podman": first_line(["podman", "--version"]),
            "make": first_line([self.real_make, "--version"]),
            "gzip": first_line(["gzip", "--version"]),
            "compiler": first_line(["c++", "--version"]),
        }

    def report(self, load_before, load_after):
        r = self.results
        lines = []
        out = lines.append
        m = self.machine()
        out("# tarvane benchmark report")
        out("")
        out(f"Machine: {m['nproc']} CPUs, {m['cpu']}, {m['memory']} memory, Linux {m['kernel']}")
        out(f"Tools: {m['go']}; {m['podman']}; {m['make']}; {m['gzip']}; {m['compiler']}")
        out(f"Load average (1, 5, 15 min): before {load_before}, after {load_after}")
        out(f"Runs per side: {self.runs_fast} (measures 1, 3), {self.runs_slow} (measures 2, 4); "
            "medians, A and B alternating; the paired ratio is the median of each round's A/B")
        out("")
        out("| # | Measure | A median | B median | Ratio A/B | Paired ratio (quartiles) | Target | Met |")
        out("|---|---|---|---|---|---|---|---|")

        def row(key, title, target, unit="ms"):
            if key not in r:
                return
            a, b = r[key]["A"]["wall"], r[key]["B"]["wall"]
            ratio = a / b
            scale = 1000 if unit == "ms" else 1
            paired = r[key]["paired"]
            out(f"| {key} | {title} | {a * scale:.2f} {unit} | {b * scale:.2f} {unit} | "
                f"{ratio:.3f} | {paired['median']:.3f} ({paired['q1']:.3f}-{paired['q3']:.3f}) | "
                f"< {target} | {'yes' if ratio < target else 'NO'} |")

        row("1", "tarvane, make exits at once / that make alone", 1.5)
        row("1b", "the same, make = coreutils true (dynamic)", 1.5)
        row("2", "tarvane, real Go, 4 targets / make by hand", 1.02, "s")
        row("3", "launcher, Docker exits at once / Docker twice", 1.10)
        row("4", "embedding launcher, first start / gzip -dc, load, run by hand", 1.10, "s")
        out("")
        if "1" in r:
            a, b = r["1"]["A"], r["1"]["B"]
            out(f"1: tarvane's own CPU time {1000 * (a['cpu'] - b['cpu']):.2f} ms "
                f"(user+sys {1000 * a['cpu']:.2f} ms, of which the stand-in make {1000 * b['cpu']:.2f} ms); "
                f"its own wall time {1000 * (a['wall'] - b['wall']):.2f} ms")
        if "1b" in r:
            a, b = r["1b"]["A"], r["1b"]["B"]
            out(f"1b: tarvane's own CPU time {1000 * (a['cpu'] - b['cpu']):.2f} ms "
                f"(stand-in {1000 * b['cpu']:.2f} ms); its own wall time {1000 * (a['wall'] - b['wall']):.2f} ms")
        if "2" in r:
            a, b = r["2"]["A"], r["2"]["B"]
            out(f"2: difference {a['wall'] - b['wall']:+.3f} s; wall quartiles A {a['q1']:.2f}-{a['q3']:.2f} s, "
                f"B {b['q1']:.2f}-{b['q3']:.2f} s; CPU A {a['cpu']:.2f} s, B {b['cpu']:.2f} s")
        if "3" in r:
            a, b = r["3"]["A"], r["3"]["B"]
            out(f"3: launcher start-up {1000 * (a['wall'] - b['wall']):.2f} ms wall, "
                f"{1000 * (a['cpu'] - b['cpu']):.2f} ms CPU beyond the two Docker calls "
                f"(launcher total {1000 * a['wall']:.2f} ms)")
        if "3b" in r:
            a, b = r["3b"]["A"], r["3b"]["B"]
            out(f"3b: an empty Go program starts in {1000 * a['wall']:.2f} ms wall, {1000 * a['cpu']:.2f} ms CPU; "
                f"the stand-in in {1000 * b['wall']:.2f} ms wall, {1000 * b['cpu']:.2f} ms CPU")
        if "4" in r:
            a, b = r["4"]["A"], r["4"]["B"]
            out(f"4: difference {a['wall'] - b['wall']:+.3f} s; wall quartiles A {a['q1']:.2f}-{a['q3']:.2f} s, "
                f"B {b['q1']:.2f}-{b['q3']:.2f} s; image {r['image_bytes'] / 1e6:.1f} MB, "
                f"archive {r['archive_bytes'] / 1e6:.1f} MB")
        if "4b" in r:
            out(f"4b: the check for a missing image (inspect through docker-podman.sh) takes {r['4b']:.3f} s")
        if "5" in r:
            s = r["5"]
            out("")
            out("| 5: Size | bytes | MiB |")
            out("|---|---|---|")
            out(f"| tarvane (Release, as built) | {s['tarvane']} | {s['tarvane'] / 2**20:.2f} |")
            out(f"| tarvane, stripped | {s['tarvane stripped']} | {s['tarvane stripped'] / 2**20:.2f} |")
            for name, size in s["launchers"].items():
                out(f"| {name} (pulling) | {size} | {size / 2**20:.2f} |")
            if "embed_launcher_bytes" in r:
                size = r["embed_launcher_bytes"]
                out(f"| hello-linux-amd64 (embedding) | {size} | {size / 2**20:.2f} |")
        return "\n".join(lines) + "\n"


def load_average():
    with open("/proc/loadavg") as f:
        return ", ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs-fast", type=int, default=41)
    parser.add_argument("--runs-slow", type=int, default=11)
    parser.add_argument("--only", default="1,2,3,4,5")
    args = parser.parse_args()
    only = set(args.only.split(","))

    bench = Bench(args.build, args.runs_fast, args.runs_slow)
    load_before = load_average()
    log(f"load average {load_before}")

    if only & {"1"}:
        bench.measure_fixed_cost()
    go_env = podman_env = None
    if only & {"2", "3", "4", "5"}:
        log("set-up: offline Go module proxy")
        go_env = bench.go_env()
        log("set-up: pulling launchers for the four default targets (warms the Go cache)")
        launchers = os.path.join(bench.work, "out-launchers")
        bench.generate(go_env, launchers, [])
    if only & {"4"}:
        log(f"set-up: Podman store and the {RANDOM_MIB} MiB benchmark image")
        podman_env = bench.podman_env()
        bench.make_image(podman_env)
    if "2" in only:
        bench.measure_build(go_env)
    if "3" in only:
        bench.measure_launcher(os.path.join(launchers, "hello-linux-amd64"), go_env)
    if "4" in only:
        bench.measure_embedded(go_env, podman_env)
    if "5" in only:
        bench.sizes(launchers)

    report = bench.report(load_before, load_average())
    with open(os.path.join(bench.build, "bench-report.md"), "w") as f:
        f.write(report)
    with open(os.path.join(bench.build, "bench-samples.json"), "w") as f:
        json.dump({"results": bench.results, "samples": bench.samples}, f, indent=1)
    print(report, end="")


if __name__ == "__main__":
    main()
