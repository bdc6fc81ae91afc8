#!/usr/bin/env bash
# Usage: bash scripts/test-accounts.sh add BUILD ROLE...
#        eval "$(bash scripts/test-accounts.sh show BUILD ROLE)"
#        bash scripts/test-accounts.sh run BUILD ROLE [NAME=VALUE]... PROGRAM [ARGUMENT]...
#        bash scripts/test-accounts.sh remove BUILD [ROLE]
#
# Ordinary accounts for the tests of receivers and builders without root,
# one for each ROLE and build directory BUILD, set up as the README tells
# a receiver or a builder to:
#   podman43: rootless Podman 4.3, Debian 12's podman, with netns = "none" in
#     the account's containers.conf, as where /dev/net/tun is closed to
#     users (as on the test machines);
#   podman54: rootless Podman 5.4 and pasta, Debian 13's podman and passt
#     (unpacked for the account from BUILD/debian13, scripts/debian13-engines.sh),
#     PODMAN_IGNORE_CGROUPSV1_WARNING=1, on a machine where /dev/net/tun is
#     open to every user, as Debian's udev rule makes it (0666);
#   docker, builder: a member of group docker, with DOCKER_HOST naming the
#     socket of the engine that the caller's DOCKER_HOST names, mounted
#     where the account can reach it.
# Everything an account has lives in AREA/ROLE, with AREA /tmp/tarvane-HASH
# (HASH of BUILD), which every account can reach wherever BUILD lies: its
# home, its XDG_RUNTIME_DIR (AREA/ROLE/run), which an account started by su
# or runuser does not get. Keep AREA short: Podman 4.3's cleanup after a
# container refuses a run root (XDG_RUNTIME_DIR/containers) longer than 50
# characters, and its "run --rm" then waits 20 s for it.
#
# add: for each ROLE, removes what an earlier add left, then makes the
#   account (named tv-ROLE-HASH, so that two build directories can hold
#   accounts at once) and its set-up. Exits 77 when not run as root, or when
#   useradd, setpriv, unshare or newuidmap is missing; 1 when an account
#   cannot be made as it should (no subordinate ids, say).
# show: prints the lines to eval for the account of ROLE,
#     export TARVANE_ACCOUNT=NAME
#     export TARVANE_ACCOUNT_DIR=AREA/ROLE    (root's, readable by the account)
#     export TARVANE_ACCOUNT_HOME=AREA/ROLE/home
#   or exits 3 when it has not been made.
# run: runs PROGRAM as the account in its own environment (HOME, USER,
#   PATH, XDG_RUNTIME_DIR and the role's variables; then the NAME=VALUE
#   words), in a mount namespace of its own whose mounts propagate as under
#   systemd (Podman warns when its user namespace starts otherwise); the
#   program keeps the process id of this script, so a caller can signal it.
# remove: ends every process of the account (ROLE, or every role of BUILD),
#   undoes its mounts, removes the account, its subordinate ids, its files
#   in AREA and what it left at the top of /tmp, /var/tmp and /dev/shm.
set -euo pipefail

usage() {
  echo "usage: $0 add BUILD ROLE... | show BUILD ROLE | run BUILD ROLE [NAME=VALUE]... PROGRAM [ARGUMENT]..." \
    "| remove BUILD [ROLE]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$2" && pwd -P)
hash=$(printf '%s' "$build" | sha256sum | cut -c1-8)
area=/tmp/tarvane-$hash
roles=(podman43 podman54 docker builder)

known_role() {
  local role
  for role in "${roles[@]}"; do [ "$role" = "$1" ] && return 0; done
  echo "test-accounts.sh: no role $1 (${roles[*]})" >&2
  exit 2
}
account_of() { echo "tv-$1-$hash"; }

# The process ids of every process of user id UID, zombies aside.
processes_of() {  # processes_of UID
  awk -v uid="$1" '
    function take() { if (owned && !zombie) print pid }
    FNR == 1 { take(); split(FILENAME, part, "/"); pid = part[3]; owned = 0; zombie = 0 }
    $1 == "Uid:" && $2 == uid { owned = 1 }
    $1 == "State:" && $2 == "Z" { zombie = 1 }
    END { take() }' /proc/[0-9]*/status 2>/dev/null || true
}

# Ends every process of user id UID, and those they start meanwhile (a
# container's cleanup starts Podman again); whether none is left.
end_processes_of() {  # end_processes_of UID
  local pids pid
  for _ in $(seq 50); do
    pids=$(processes_of "$1")
    [ -n "$pids" ] || return 0
    for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
    sleep 0.1
  done
  [ -z "$(processes_of "$1")" ]
}

remove_role() {  # remove_role ROLE, under the area's lock
  local role=$1 name uid mount
  name=$(account_of "$role")
  if uid=$(id -u "$name" 2>/dev/null); then
    # Podman's pause process and whatever else the account left running,
    # before and after the account goes.
    end_processes_of "$uid" || true
    userdel --force "$name" 2>/dev/null || userdel --force "$name"
    end_processes_of "$uid" || echo "test-accounts.sh: processes of $name are left: $(processes_of "$uid")" >&2
    find /tmp /var/tmp /dev/shm -mindepth 1 -maxdepth 1 -uid "$uid" -exec rm -rf {} + 2>/dev/null || true
  fi
  while read -r mount; do
    umount "$mount" 2>/dev/null || umount -l "$mount"
  done < <(awk -v top="$area/$role/" '{ m = $5; gsub(/\\040/, " ", m); if (index(m "/", top) == 1) print m }' \
    /proc/self/mountinfo | sort -r)
  rm -rf -- "${area:?}/$role"
}

show() {  # show ROLE
  printf 'export TARVANE_ACCOUNT=%q\n' "$(account_of "$1")"
  printf 'export TARVANE_ACCOUNT_DIR=%q\n' "$area/$1"
  printf 'export TARVANE_ACCOUNT_HOME=%q\n' "$area/$1/home"
}

# Each step is checked: a function called in a condition runs without set -e.
add_role() {  # add_role ROLE, under the area's lock
  local role=$1 name home groups socket
  name=$(account_of "$role")
  remove_role "$role"
  mkdir -m 0755 "$area/$role" || return 1
  groups=()
  case "$role" in docker | builder) groups=(--groups docker) ;; esac
  useradd --create-home --home-dir "$area/$role/home" --shell /bin/bash --comment "tarvane test account" \
    "${groups[@]}" "$name" >&2 || return 1
  home=$area/$role/home
  if [[ $role == podman* ]] && ! grep -q "^$name:" /etc/subuid; then
    echo "test-accounts.sh: useradd gave $name no subordinate ids in /etc/subuid" >&2
    return 1
  fi
  install -d -o "$name" -g "$name" -m 0700 "$area/$role/run" || return 1
  case "$role" in
    podman43)
      install -d -o "$name" -g "$name" "$home/.config" "$home/.config/containers" || return 1
      printf '[containers]\nnetns = "none"\n' >"$home/.config/containers/containers.conf" || return 1
      chown "$name:" "$home/.config/containers/containers.conf" || return 1
      ;;
    podman54) bash "$here/debian13-engines.sh" "$build/debian13" "$area/podman-5.4" >&2 || return 1 ;;
    docker | builder)
      socket=${DOCKER_HOST:-}
      if [[ $socket != unix://* ]]; then
        echo "test-accounts.sh: DOCKER_HOST names no engine's Unix socket: '$socket'" >&2
        return 1
      fi
      : >"$area/$role/docker.sock" || return 1
      mount --bind "${socket#unix://}" "$area/$role/docker.sock" || return 1
      ;;
  esac
}

case "$command" in
  add)
    [ $# -ge 3 ] || usage
    shift 2
    for role; do known_role "$role"; done
    if [ "$(id -u)" -ne 0 ]; then
      echo "test-accounts.sh: making accounts needs root" >&2
      exit 77
    fi
    for tool in useradd userdel setpriv unshare newuidmap; do
      if ! command -v "$tool" >/dev/null; then
        echo "test-accounts.sh: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 77
      fi
    done
    mkdir -p "$area"
    chmod 0755 "$area"
    exec 9>"$area/.lock"
    flock 9
    for role; do
      if ! add_role "$role"; then
        remove_role "$role"
        exit 1
      fi
    done
    ;;
  show)
    [ $# -eq 3 ] || usage
    known_role "$3"
    id -u "$(account_of "$3")" >/dev/null 2>&1 && [ -d "$area/$3/run" ] || exit 3
    show "$3"
    ;;
  run)
    [ $# -ge 4 ] || usage
    role=$3
    known_role "$role"
    name=$(account_of "$role")
    shift 3
    if [ "${TARVANE_ACCOUNT_NAMESPACE-}" != "$name" ]; then
      TARVANE_ACCOUNT_NAMESPACE=$name exec unshare --mount -- bash "$0" run "$build" "$role" "$@"
    fi
    mount --make-rshared /
    variables=("XDG_RUNTIME_DIR=$area/$role/run")
    case "$role" in
      podman54)
        mount -t tmpfs -o mode=0755,size=16k tarvane-dev-net /dev/net
        mknod -m 0666 /dev/net/tun c 10 200
        variables+=("PATH=$area/podman-5.4/usr/bin:/usr/local/bin:/usr/bin:/bin" PODMAN_IGNORE_CGROUPSV1_WARNING=1)
        ;;
      docker | builder) variables+=("DOCKER_HOST=unix://$area/$role/docker.sock") ;;
    esac
    exec setpriv --reuid="$name" --regid="$name" --init-groups --reset-env -- env "${variables[@]}" "$@"
    ;;
  remove)
    [ $# -le 3 ] || usage
    mkdir -p "$area"
    exec 9>"$area/.lock"
    flock 9
    if [ $# -eq 3 ]; then
      known_role "$3"
      remove_role "$3"
    else
      for role in "${roles[@]}"; do remove_role "$role"; done
    fi
    left=$(find "$area" -mindepth 1 -maxdepth 1 -type d ! -name podman-5.4)
    [ -n "$left" ] || rm -rf -- "$area"
    ;;
  *) usage ;;
esac
