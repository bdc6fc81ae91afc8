#!/usr/bin/env bash
# Usage: eval "$(bash scripts/podman-env.sh DIR)"
#
# Sets up a private Podman configuration in DIR (storage, run state and the
# configuration files all live there, so nothing global changes) and makes
# sure the small local test image localhost/tarvane-test:1 exists in it. No
# registry is reachable, so the image is made from busybox-static
# (scripts/test-image.sh) and imported. Prints the export lines that point
# Podman at DIR.
#
# Safe to run again and from several processes at once: a lock serialises
# the set-up, and each step is skipped when its result is already there.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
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
  bash "$(dirname "$0")/test-image.sh" >"$dir/image.tar"
  podman import --change 'ENV PATH=/bin' --change 'CMD ["/bin/sh"]' \
    "$dir/image.tar" "$image" >&2
  rm -f "$dir/image.tar"
fi

printf 'export CONTAINERS_CONF=%q\n' "$CONTAINERS_CONF"
printf 'export CONTAINERS_STORAGE_CONF=%q\n' "$CONTAINERS_STORAGE_CONF"
