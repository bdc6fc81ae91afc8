#!/usr/bin/env bash
# Usage: eval "$(bash scripts/docker-env.sh start [DIR [ENGINE]])"
#        bash scripts/docker-env.sh stop [DIR]
#
# A private Docker Engine and a private registry (docker-registry) for the
# project's tests, demo and benchmarks. Everything they keep lives in DIR, by
# default build/docker of this repository. ENGINE is one of
#   20.10 (the default): Debian 12's docker.io, installed on the machine;
#   26: Docker 26 of Debian 13 with its classic image store, from the
#     unpacked packages of scripts/debian13-engines.sh in TARVANE_DEBIAN13
#     (by default build/debian13 of this repository);
#   26-containerd: the same engine with the containerd image store.
#
# start: starts both, or reuses the ones that already run for DIR, waits
#   until the engine answers "docker version" and the registry answers HTTP on
#   /v2/, makes sure the small local image localhost/tarvane-test:1 exists
#   (scripts/test-image.sh), and prints the lines to eval:
#     export DOCKER_HOST=unix://…/docker.sock
#     export TARVANE_REGISTRY=127.0.0.1:PORT
#   for Docker 26 the PATH that finds its own docker, dockerd and containerd
#   first,
#     export PATH=…/usr/bin:…/usr/sbin:…
#   and, when this call started them rather than reusing them,
#     export TARVANE_ENGINE_STARTED=yes
#   The registry listens on a port the system picks; its log tells which. On
#   failure it prints the daemons' last log lines, stops what it started and
#   exits 1; it exits 77 when dockerd, docker or docker-registry is not
#   installed, or Docker 26 not unpacked.
# stop: stops both by the process ids recorded at start (TERM, a bounded
#   wait, then KILL) and undoes the engine's mounts, so that DIR can be
#   removed.
#
# Starts and stops from several processes at once take turns on DIR/lock.
# The daemons run in sessions of their own with their output in DIR/*.log:
# they hold none of the caller's descriptors, so a caller that reads this
# script's output until its end is not kept waiting by them.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop [DIR [20.10|26|26-containerd]]" >&2
  exit 2
}
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  usage
fi
command=$1
engine=${3:-20.10}
case "$command" in
  start | stop) ;;
  *) usage ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
# What sets the engines apart: where their programs come from, the daemon's
# configuration and its storage driver. The containerd image store keeps
# its layers in a snapshotter, and on vfs every run fails ("snapshotter not
# loaded: vfs"): "native" is its copying one.
daemon_config='{}'
storage_driver=vfs
case "$engine" in
  20.10) ;;
  26 | 26-containerd)
    debian13=$(cd "${TARVANE_DEBIAN13:-$here/../build/debian13}" 2>/dev/null && pwd) || debian13=
    if [ -z "$debian13" ] || [ ! -x "$debian13/usr/sbin/dockerd" ]; then
      echo "docker-env.sh: Docker 26 is not unpacked in ${TARVANE_DEBIAN13:-$here/../build/debian13}" \
        "(scripts/debian13-engines.sh unpacks it)" >&2
      exit 77
    fi
    export PATH=$debian13/usr/bin:$debian13/usr/sbin:$PATH
    if [ "$engine" = 26-containerd ]; then
      daemon_config='{"features": {"containerd-snapshotter": true}}'
      storage_driver=native
    fi
    ;;
  *) usage ;;
esac
mkdir -p "${2:-$here/../build/docker}"
# The physical path: the kernel reports mount points that way.
dir=$(cd "${2:-$here/../build/docker}" && pwd -P)
image=localhost/tarvane-test:1

# A Unix socket's path must fit in about 100 bytes. The engine's sockets go
# under BASE/exec; when DIR is too long for that, BASE is a short link to DIR.
base=$dir
link=/tmp/tarvane-docker-$(printf '%s' "$dir" | sha256sum | cut -c1-12)
if [ $((${#dir} + 40)) -gt 100 ]; then
  base=$link
fi
socket=$base/docker.sock
containerd_socket=$base/exec/containerd/containerd.sock

exec 9>"$dir/lock"
if ! flock -w 600 9; then
  echo "docker-env.sh: $dir/lock is still held after 10 minutes" >&2
  exit 1
fi

# The process id recorded in FILE, when that process still runs and one of
# its arguments is WORD (a process id alone may have been reused).
running() {  # running FILE WORD
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  alive "$pid" || return 1
  tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF -- "$2" || return 1
  echo "$pid"
}

alive() {  # alive PID: runs and is not a zombie waiting to be reaped
  local state
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# TERM, up to SECONDS for the process to end, then KILL.
end_process() {  # end_process PID SECONDS
  local pid=$1 tenths=$(($2 * 10))
  kill -TERM "$pid" 2>/dev/null || return 0
  while alive "$pid" && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  if alive "$pid"; then
    echo "docker-env.sh: process $pid did not end on TERM: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
    tenths=100
    while alive "$pid" && [ "$tenths" -gt 0 ]; do
      sleep 0.1
      tenths=$((tenths - 1))
    done
  fi
}

stop_all() {
  local pid container shim mount
  if pid=$(running "$dir/registry.pid" "$dir/registry.yml"); then
    end_process "$pid" 10
  fi
  if pid=$(running "$dir/dockerd.pid" "unix://$socket"); then
    # The engine stops its containers and its containerd before it ends.
    end_process "$pid" 30
  fi
  # What a killed engine leaves running: its containerd, the processes of
  # its containers (found by their cgroups, named by the containers' ids)
  # and the shims that watched them.
  if pid=$(running "$base/exec/containerd/containerd.pid" "$base/exec/containerd/containerd.toml"); then
    end_process "$pid" 10
  fi
  for container in "$dir"/root/containers/*; do
    [ -d "$container" ] || continue
    container=${container##*/}
    while read -r pid; do
      kill -KILL "$pid" 2>/dev/null || true
    done < <(cat /sys/fs/cgroup/docker/"$container"/cgroup.procs \
      /sys/fs/cgroup/*/docker/"$container"/cgroup.procs 2>/dev/null)
    rmdir /sys/fs/cgroup/docker/"$container" /sys/fs/cgroup/*/docker/"$container" 2>/dev/null || true
  done
  if [ -e "$containerd_socket" ]; then
    for shim in /proc/[0-9]*; do
      shim=${shim#/proc/}
      tr '\0' '\n' 2>/dev/null <"/proc/$shim/cmdline" | grep -qxF -- "$containerd_socket" || continue
      kill -KILL "$shim" 2>/dev/null || true
    done
  fi
  # The engine mounts its data directory over itself; a killed engine leaves
  # that mount behind, and DIR could not be removed.
  while read -r mount; do
    umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  done < <(awk -v top="$dir/" '{ m = $5; gsub(/\\040/, " ", m); if (index(m "/", top) == 1) print m }' \
    /proc/self/mountinfo | sort -r)
  rm -f "$dir/registry.pid" "$dir/dockerd.pid" "$dir/registry.address" "$dir/started-by-a-test" "$dir/engine"
  if [ "$base" = "$link" ] && [ "$(readlink "$link" 2>/dev/null)" = "$dir" ]; then
    rm -f "$link"
  fi
}

if [ "$command" = stop ]; then
  stop_all
  exit 0
fi

fail() {
  local log
  echo "docker-env.sh: $*" >&2
  for log in dockerd.log registry.log; do
    if [ -s "$dir/$log" ]; then
      echo "== last lines of $dir/$log" >&2
      tail -n 25 "$dir/$log" >&2
    fi
  done
  stop_all
  exit 1
}

for program in dockerd docker docker-registry; do
  if ! command -v "$program" >/dev/null; then
    echo "docker-env.sh: $program is not installed (scripts/setup.sh installs it)" >&2
    exit 77
  fi
done

export DOCKER_HOST=unix://$socket
engine_answers() { timeout 20 docker version >/dev/null 2>&1; }
registry_answers() {  # registry_answers HOST:PORT
  # shellcheck disable=SC2016 # the inner shell expands $1, the address
  timeout 10 bash -c 'exec 3<>"/dev/tcp/${1%:*}/${1#*:}" &&
    printf "GET /v2/ HTTP/1.0\r\nHost: %s\r\n\r\n" "$1" >&3 && head -n 1 <&3' _ "$1" 2>/dev/null |
    grep -q '^HTTP/1\.[01] 200'
}

# Reused when both run and answer, for the same engine; whatever is left of
# an earlier start is stopped first otherwise.
reused=
if [ "$(cat "$dir/engine" 2>/dev/null)" = "$engine" ] &&
  running "$dir/dockerd.pid" "unix://$socket" >/dev/null &&
  running "$dir/registry.pid" "$dir/registry.yml" >/dev/null &&
  registry=$(cat "$dir/registry.address" 2>/dev/null) && registry_answers "$registry" && engine_answers; then
  reused=yes
else
  stop_all
fi

if [ -z "$reused" ]; then
  if [ "$base" = "$link" ]; then
    if [ -e "$link" ] && [ ! -L "$link" ]; then
      fail "$link is in the way of the short link to $dir"
    fi
    ln -sfn "$dir" "$link"
  fi
  mkdir -p "$dir/root" "$dir/exec" "$dir/registry"
  rm -f "$dir/exec/dockerd.pid"
  # A configuration of its own: nothing in /etc/docker applies.
  echo "$daemon_config" >"$dir/daemon.json"
  echo "$engine" >"$dir/engine"
  setsid dockerd --config-file "$dir/daemon.json" --data-root "$dir/root" --exec-root "$base/exec" \
    --pidfile "$dir/exec/dockerd.pid" \
    -H "unix://$socket" --storage-driver "$storage_driver" --iptables=false --ip6tables=false --bridge=none \
    --shutdown-timeout 5 </dev/null >"$dir/dockerd.log" 2>&1 9>&- &
  dockerd_pid=$!
  echo "$dockerd_pid" >"$dir/dockerd.pid"

  cat >"$dir/registry.yml" <<EOF
version: 0.1
log:
  level: info
storage:
  filesystem:
    rootdirectory: $dir/registry
http:
  addr: 127.0.0.1:0
EOF
  setsid docker-registry serve "$dir/registry.yml" </dev/null >"$dir/registry.log" 2>&1 9>&- &
  registry_pid=$!
  echo "$registry_pid" >"$dir/registry.pid"

  # Each wait is bounded; a daemon that ends meanwhile fails at once. The
  # daemons were started here, so their process ids are known: until the
  # forked shell has replaced itself with the daemon its command line is
  # still this script's, and `running` would take it for a stranger.
  deadline=$((SECONDS + 60))
  registry=
  while [ -z "$registry" ]; do
    alive "$registry_pid" || fail "the registry ended"
    [ "$SECONDS" -lt "$deadline" ] || fail "the registry told no port within 60 s"
    sleep 0.1
    registry=$(sed -n 's/.*msg="listening on \(127\.0\.0\.1:[0-9]*\)".*/\1/p' "$dir/registry.log" | head -n 1)
  done
  echo "$registry" >"$dir/registry.address"
  until registry_answers "$registry"; do
    alive "$registry_pid" || fail "the registry ended"
    [ "$SECONDS" -lt "$deadline" ] || fail "the registry does not answer on http://$registry/v2/ within 60 s"
    sleep 0.1
  done
  deadline=$((SECONDS + 120))
  until engine_answers; do
    alive "$dockerd_pid" || fail "the engine ended"
    [ "$SECONDS" -lt "$deadline" ] || fail "the engine does not answer on $socket within 120 s"
    sleep 0.1
  done
fi

if ! docker image inspect "$image" >/dev/null 2>&1; then
  bash "$here/test-image.sh" docker "$image" >/dev/null || fail "cannot import $image"
fi

printf 'export DOCKER_HOST=%q\n' "$DOCKER_HOST"
printf 'export TARVANE_REGISTRY=%q\n' "$registry"
if [ "$engine" != 20.10 ]; then
  printf 'export PATH=%q\n' "$PATH"
fi
if [ -z "$reused" ]; then
  echo "export TARVANE_ENGINE_STARTED=yes"
fi
