#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, it holds
# the program, the manual page, the shell completions, the offline module
# proxy script and the licence and nothing else, declares what a run starts
# and recommends and suggests what each kind of user needs, and its program,
# unpacked into a scratch root, shows the stored help screen byte for byte;
# its proxy script serves what a launcher's build needs, and bash-completion
# loads its bash completion. Then an ordinary account in group docker builds
# with its files as installed, with a Go cache and module proxy of its own,
# on the private engine (scripts/test-accounts.sh, CTest fixture
# ordinary_accounts), and starts the launcher it built.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
sources=$2
# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"
for tool in cpack dpkg-deb dpkg-query; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPack works in a directory of its own, so the build directory is only read.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
packages=("$work"/out/*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "FAIL: cpack made ${packages[*]}, not one package" >&2
  exit 1
fi
deb=${packages[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# What it installs: no test, benchmark or fuzzer, and nothing missing.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/contents"
cat >"$work/contents.want" <<'EOF'
./usr/bin/tarvane
./usr/share/bash-completion/completions/tarvane
./usr/share/doc/tarvane/copyright
./usr/share/fish/vendor_completions.d/tarvane.fish
./usr/share/man/man1/tarvane.1.gz
./usr/share/tarvane/go-offline.sh
./usr/share/zsh/vendor-completions/_tarvane
EOF
diff -u --label want --label package "$work/contents.want" "$work/contents" >&2 || fail "the package's files"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvane ] || fail "Package: $(field Package)"
[ "$(field Maintainer)" = "The tarvane authors" ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Section)" ] || fail "no Section"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description without a long description: $(field Description)"

# Depends: every group is satisfied on this Debian machine, and the packages
# that own the programs a run starts (make, go, gzip) and the shared libraries
# the program loads are among them.
depends=$(field Depends)
IFS=',' read -r -a groups <<<"$depends"
for group in "${groups[@]}"; do
  satisfied=false
  IFS='|' read -r -a alternatives <<<"$group"
  for alternative in "${alternatives[@]}"; do
    read -r name relation version <<<"$(tr -d '()' <<<"$alternative")"
    installed=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$name" 2>/dev/null || true)
    [[ $installed == ii* ]] || continue
    if [ -z "${relation:-}" ] || dpkg --compare-versions "${installed:3}" "$relation" "$version"; then
      satisfied=true
    fi
  done
  $satisfied || fail "Depends:$group is not satisfied here"
done
# The package that owns a file; dpkg records some under /bin or /lib while
# the system reaches them through /usr (merged /usr), or the other way round.
owner_of() {
  local candidate owner
  for candidate in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1"; do
    owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) || continue
    [ -n "$owner" ] && echo "$owner" && return 0
  done
  return 1
}
depends_names=$(tr ',|' '\n' <<<"$depends" | awk '{ print $1 }')
names() { grep -qxF "$1" <<<"$depends_names"; }
for program in make go gzip; do
  path=$(command -v "$program") || { fail "$program is not on PATH"; continue; }
  owner=$(owner_of "$path") || { fail "no package owns $path"; continue; }
  names "$owner" || fail "Depends ($depends) does not name $owner, which gives $program"
done
grep -qE '(^|[ |])docker\.io( |$)' <<<"$(field Recommends)" ||
  fail "Recommends ($(field Recommends)) does not name Debian 12's Docker command-line tool, docker.io"
grep -qE '(^|[ ,])bash-completion(,|$)' <<<"$(field Recommends)" ||
  fail "Recommends ($(field Recommends)) does not name bash-completion, without which bash ignores the completion"
for source in golang-github-mattn-go-isatty-dev golang-golang-x-sys-dev zip; do
  grep -qE "(^|[ ,])$source(,|$)" <<<"$(field Suggests)" ||
    fail "Suggests ($(field Suggests)) does not name $source, which the offline proxy script needs"
done

# Unpacked into a scratch root: the files are the ones from the sources, and
# the installed program shows the stored help screen.
dpkg-deb -x "$deb" "$work/root"
gzip -dc "$work/root/usr/share/man/man1/tarvane.1.gz" | cmp -s - "$sources/doc/tarvane.1" ||
  fail "the packaged manual page differs from doc/tarvane.1"
cmp -s "$work/root/usr/share/doc/tarvane/copyright" "$sources/LICENSE" || fail "the packaged copyright differs from LICENSE"
# The shared libraries the program loads come from packages it depends on.
while read -r library; do
  owner=$(owner_of "$library") || { fail "no package owns $library"; continue; }
  names "$owner" || fail "Depends ($depends) does not name $owner, which gives $library"
done < <(ldd "$work/root/usr/bin/tarvane" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p')
status=0
"$work/root/usr/bin/tarvane" --help >"$work/help" 2>"$work/help.err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "installed tarvane --help: exit status $status"
[ ! -s "$work/help.err" ] || fail "installed tarvane --help wrote to standard error: $(cat "$work/help.err")"
if ! cmp -s "$work/help" "$sources/tests/testdata/help-screen.txt"; then
  diff -u "$sources/tests/testdata/help-screen.txt" "$work/help" >&2 || true
  fail "installed tarvane --help differs from tests/testdata/help-screen.txt"
fi

# The README's offline instructions with nothing but the package: its proxy
# script serves go-isatty (from Debian's Go sources, which the package
# suggests) to `go mod download`.
cmp -s "$work/root/usr/share/tarvane/go-offline.sh" "$sources/scripts/go-offline.sh" ||
  fail "the packaged go-offline.sh differs from scripts/go-offline.sh"
[ -x "$work/root/usr/share/tarvane/go-offline.sh" ] || fail "the packaged go-offline.sh is not executable"
if "$work/root/usr/share/tarvane/go-offline.sh" "$work/proxy" 2>"$work/proxy.err"; then
  mkdir "$work/module"
  printf 'module example.com/m\n\ngo 1.19\n' >"$work/module/go.mod"
  (cd "$work/module" && GOPROXY="file://$work/proxy" GOSUMDB=off GOFLAGS=-mod=mod GOMODCACHE="$work/modcache" \
    GOCACHE="$work/gocache" go mod download -x github.com/mattn/go-isatty@latest >"$work/download.log" 2>&1) ||
    fail "go mod download from the packaged proxy script's proxy: $(cat "$work/download.log")"
  chmod -R u+w "$work/modcache" 2>/dev/null || true
else
  fail "the packaged go-offline.sh: $(cat "$work/proxy.err")"
fi
# The bash completion is a script bash reads without a word of complaint,
# and bash-completion's loader finds it where the package puts it.
bash -n "$work/root/usr/share/bash-completion/completions/tarvane" || fail "the bash completion does not parse"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # shellcheck disable=SC2016 # the inner bash expands nothing of ours
  loaded=$(XDG_DATA_DIRS="$work/root/usr/share" bash -c \
    'source /usr/share/bash-completion/bash_completion && __load_completion tarvane && complete -p tarvane' 2>&1) ||
    fail "bash-completion does not load the packaged completion: $loaded"
else
  fail "bash-completion is not installed (scripts/setup.sh installs it)"
fi
finish "package"
echo "package: $(wc -l <"$work/contents") files, installed tarvane --help matches"

# A build by an ordinary account in group docker, with the package's files as
# installed where it can reach them, its own Go cache (~/.cache/go-build),
# module cache and offline proxy, and DOCKER_HOST naming the private
# engine's socket elsewhere; the launcher it built loads the image.
accounts=$sources/scripts/test-accounts.sh
status=0
engine=$(bash "$sources/scripts/docker-env.sh" start "$build/docker") || status=$?
[ "$status" -ne 77 ] || missing_real_part "the Docker Engine is not installed (docker.io, docker-registry)"
[ "$status" -eq 0 ] || { echo "FAIL: scripts/docker-env.sh start: status $status" >&2; exit 1; }
eval "$engine"
status=0
account=$(bash "$accounts" show "$build" builder) || status=$?
if [ "$status" -eq 3 ]; then
  # Outside CTest's fixture: the account is this check's own.
  status=0
  bash "$accounts" add "$build" builder || status=$?
  [ "$status" -ne 77 ] || missing_real_part "no ordinary accounts here (root, useradd, setpriv, unshare, newuidmap)"
  [ "$status" -eq 0 ] || { echo "FAIL: scripts/test-accounts.sh add builder: status $status" >&2; exit 1; }
  trap 'bash "$accounts" remove "$build" builder; rm -rf "$work"' EXIT
  account=$(bash "$accounts" show "$build" builder)
fi
eval "$account"
image=localhost/tarvane-package-build:1
bash "$sources/scripts/test-image.sh" docker "$image" >/dev/null
installed=$TARVANE_ACCOUNT_DIR/installed
rm -rf "$installed"
dpkg-deb -x "$deb" "$installed"
as_builder() { bash "$accounts" run "$build" builder PATH="$installed/usr/bin:/usr/local/bin:/usr/bin:/bin" "$@"; }
# shellcheck disable=SC2016 # the builder's shell expands them
if ! as_builder bash -c 'set -e; cd; mkdir -p tmp
  '"$installed"'/usr/share/tarvane/go-offline.sh "$HOME/go-offline"
  TMPDIR=$HOME/tmp GOPROXY=file://$HOME/go-offline GOSUMDB=off GOFLAGS=-mod=mod     tarvane --name hello --image '"$image"' --embed -t linux/amd64
  docker image rm '"$image"' >/dev/null
  dist/hello-linux-amd64 echo from the launcher' >"$work/builder.out" 2>"$work/builder.err"; then
  fail "the build by an ordinary account in group docker: $(cat "$work/builder.out" "$work/builder.err")"
fi
grep -qx "Loaded image: $image" "$work/builder.out" || fail "the launcher did not load $image: $(cat "$work/builder.out")"
[ "$(tail -n 1 "$work/builder.out")" = "from the launcher" ] ||
  fail "the launcher's container did not answer: $(cat "$work/builder.out")"
[ "$(stat -c %U "$TARVANE_ACCOUNT_HOME/dist/hello-linux-amd64" 2>/dev/null)" = "$TARVANE_ACCOUNT" ] ||
  fail "the launcher is not the builder's own"
[ -z "$(ls -A "$TARVANE_ACCOUNT_HOME/tmp")" ] || fail "the build left $(ls -A "$TARVANE_ACCOUNT_HOME/tmp") in the builder's TMPDIR"
[ -d "$TARVANE_ACCOUNT_HOME/.cache/go-build" ] || fail "the build did not use the builder's own Go cache"
docker image rm "$image" >/dev/null 2>&1 || true
rm -rf "$installed"
finish "package"
echo "package: an ordinary account in group docker built and started a launcher"
