#!/usr/bin/env bash
# go-offline.sh DIR: builds a Go module proxy in DIR (for GOPROXY=file://DIR)
# that serves the launcher's one outside module, go-isatty, and what it
# requires, from the sources that Debian ships under /usr/share/gocode. With
# GOSUMDB=off and GOFLAGS=-mod=mod, "go mod tidy" in a generated project then
# works without a network. Idempotent and safe to run concurrently: the proxy
# is assembled beside DIR and moved into place whole. Prints nothing on success.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: go-offline.sh DIR" >&2
  exit 2
fi
dir=$1
gocode=${TARVANE_GOCODE:-/usr/share/gocode/src}
stamp='{"Version":"%s","Time":"2022-12-01T00:00:00Z"}\n'

if [ -f "$dir/.complete" ]; then
  exit 0
fi

# module path, version served, source directory
modules=(
  "github.com/mattn/go-isatty v0.0.17 $gocode/github.com/mattn/go-isatty"
  # The version that go-isatty v0.0.17's go.mod requires.
  "golang.org/x/sys v0.0.0-20220811171246-fbc7d0a398ab $gocode/golang.org/x/sys"
)

parent=$(dirname -- "$dir")
mkdir -p -- "$parent"
parent=$(cd -- "$parent" && pwd)
dir=$parent/$(basename -- "$dir")
work=$(mktemp -d "$parent/.go-offline.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

for entry in "${modules[@]}"; do
  read -r module version source <<<"$entry"
  if [ ! -f "$source/go.mod" ]; then
    echo "go-offline.sh: $source/go.mod is missing (install the Debian package that ships $module)" >&2
    exit 1
  fi
  at="$work/proxy/$module/@v"
  mkdir -p -- "$at" "$work/zip/$module@$version"
  printf '%s\n' "$version" >"$at/list"
  # shellcheck disable=SC2059
  printf "$stamp" "$version" >"$at/$version.info"
  cp -- "$source/go.mod" "$at/$version.mod"
  # Every zip entry is named <module>@<version>/<path>; Debian's tree may
  # hold symbolic links, so copy the files they point to.
  cp -RL -- "$source/." "$work/zip/$module@$version/"
  (cd "$work/zip" && zip -qrXD "$at/$version.zip" "$module@$version")
done
touch "$work/proxy/.complete"

# A concurrent run may have finished first; its proxy is as good as ours.
if [ -d "$dir" ] && [ -z "$(ls -A -- "$dir")" ]; then
  rmdir -- "$dir" 2>/dev/null || true
fi
if ! mv -T -- "$work/proxy" "$dir" 2>/dev/null && [ ! -f "$dir/.complete" ]; then
  echo "go-offline.sh: cannot create the proxy in $dir" >&2
  exit 1
fi
