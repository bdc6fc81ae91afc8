#!/usr/bin/env bash
# Usage: eval "$(bash scripts/podman-env.sh DIR [ENGINE])"
#
# Sets up a private Podman configuration in DIR (storage, run state and the
# configuration files all live there, so nothing global changes) and makes
# sure the small local test image localhost/tarvane-test:1 exists in it. No
# registry is reachable, so the image is made from busybox-static
# (scripts/test-image.sh) and imported. Prints the export lines that point
# Podman at DIR. ENGINE is one of
#   4.3 (the default): Debian 12's podman, installed on the machine;
#   5.4: Podman 5.4 of Debian 13, from the unpacked packages of
#     scripts/debian13-engines.sh in TARVANE_DEBIAN13 (by default
#     build/debian13 of this repository); the lines then also put its
#     directory first on PATH, so that `podman` is that one. It uses the
#     machine's conmon, runc and containers-common files.
# Exits 77 when that Podman is not there.
#
# Safe to run again and from several processes at once: a lock serialises
# the set-up, and each step is skipped when its result is already there.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR [4.3|5.4]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
case "${2:-4.3}" in
  4.3) ;;
  5.4)
    debian13=$(cd "${TARVANE_DEBIAN13:-$here/../build/debian13}" 2>/dev/null && pwd) || debian13=
    if [ -z "$debian13" ] || [ ! -x "$debian13/usr/bin/podman" ]; then
      echo "podman-env.sh: Podman 5.4 is not unpacked in ${TARVANE_DEBIAN13:-$here/../build/debian13}" \
        "(scripts/debian13-engines.sh unpacks it)" >&2
      exit 77
    fi
    export PATH=$debian13/usr/bin:$PATH
    # Podman 5 warns on every command that cgroups v1, as here, is deprecated.
    export PODMAN_IGNORE_CGROUPSV1_WARNING=1
    ;;
  *)
    echo "usage: $0 DIR [4.3|5.4]" >&2
    exit 2
    ;;
esac
if ! command -v podman >/dev/null; then
  echo "podman-env.sh: podman is not installed (scripts/setup.sh installs it)" >&2
  exit 77
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
image=localhost/tarvane-test:1

exec 9>"$dir/.lock"
flock 9

# Other processes may be running podman with these files meanwhile: each
# file is replaced whole, and only when its content changes.
install_file() {  # install_file PATH MODE, content on standard input
  cat >"$1.new"
  chmod "$2" "$1.new"
  if cmp -s "$1.new" "$1"; then
    rm -f "$1.new"
  else
    mv -f "$1.new" "$1"
  fi
}

# The sandbox lacks CAP_SYS_RESOURCE, so runc's setrlimit calls fail: the
# runtime is a wrapper that drops process.rlimits from the bundle's
# config.json before handing over to runc.
wrapper="$dir/runc-wrapper"
install_file "$wrapper" 0755 <<'EOF'
#!/bin/sh
bundle=
previous=
for arg in "$@"; do
  case "$previous" in
    --bundle|-b) bundle=$arg ;;
  esac
  case "$arg" in
    --bundle=*) bundle=${arg#--bundle=} ;;
  esac
  previous=$arg
done
if [ -n "$bundle" ] && [ -f "$bundle/config.json" ]; then
  /usr/bin/python3 - "$bundle/config.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path) as f:
    config = json.load(f)
if config.get("process", {}).pop("rlimits", None) is not None:
    with open(path, "w") as f:
        json.dump(config, f)
PY
fi
exec /usr/sbin/runc "$@"
EOF

# crun fails here ("cgroups in hybrid mode not supported"); runc works.
install_file "$dir/containers.conf" 0644 <<EOF
[containers]
netns = "none"

[engine]
cgroup_manager = "cgroupfs"
events_logger = "file"
runtime = "tarvane-runc"
tmp_dir = "$dir/tmp"

[engine.runtimes]
tarvane-runc = ["$wrapper"]
EOF

install_file "$dir/storage.conf" 0644 <<EOF
[storage]
driver = "vfs"
runroot = "$dir/run"
graphroot = "$dir/storage"
EOF

export CONTAINERS_CONF="$dir/containers.conf"
export CONTAINERS_STORAGE_CONF="$dir/storage.conf"

if ! podman image exists "$image"; then
  bash "$here/test-image.sh" podman "$image" >&2
fi

printf 'export CONTAINERS_CONF=%q\n' "$CONTAINERS_CONF"
printf 'export CONTAINERS_STORAGE_CONF=%q\n' "$CONTAINERS_STORAGE_CONF"
if [ "${2:-4.3}" = 5.4 ]; then
  printf 'export PATH=%q\n' "$PATH"
  echo 'export PODMAN_IGNORE_CGROUPSV1_WARNING=1'
fi
