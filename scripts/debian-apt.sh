# shellcheck shell=bash
# Sourced by the scripts that take packages or sources from Debian's archive
# for the tests (windows-toolchain.sh, qemu-user.sh) without changing the
# machine: the machine's sources list, package lists, caches and installed
# packages stay as they were.

# private_apt DIR TYPE SUITE: an apt configuration in DIR/apt that reads only
# Debian's archive (TYPE deb or deb-src, SUITE such as bookworm), with its
# index read; then `apt-get "${private_apt_options[@]}" …` uses it. The
# archive's address is TARVANE_DEBIAN_URI, by default deb.debian.org.
private_apt() {
  local apt=$1/apt
  rm -rf -- "$apt"
  mkdir -p -- "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  cat >"$apt/parts/debian.sources" <<EOF
Types: $2
URIs: ${TARVANE_DEBIAN_URI:-http://deb.debian.org/debian}
Suites: $3
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  private_apt_options=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  apt-get "${private_apt_options[@]}" update >/dev/null
}
