# shellcheck shell=sh
# Sourced by the make stand-ins: writes every launcher that the Makefile in
# the working directory asks for, as the real build does, and for an
# embedding build the image archive first (the small archive of the
# Makefile's image, $IMAGE_ARCHIVE --gzip, as image.tar.gz): a small program of
# the Makefile's module for each target, which tarvane's check after make
# accepts, each a new file (named by the writer's process id, so that two runs
# at once do not meet) moved into place as go build does. The launcher_paths
# program ($LAUNCHER_PATHS --write) names and writes them as tarvane names
# them. Built-ins and that program only, so that it works with a search path
# that holds nothing but the stand-in.
cr=$(printf '\r')
while IFS= read -r line; do
  line=${line%"$cr"}
  case $line in
  "NAME = "*) name=${line#"NAME = "} ;;
  "OUTPUT = "*) output=${line#"OUTPUT = "} ;;
  "TARGETS = "*) targets=${line#"TARGETS = "} ;;
  "MODULE = "*) module=${line#"MODULE = "} ;;
  "IMAGE = "*) image=${line#"IMAGE = "} ;;
  "SOURCES = "*" image.tar.gz") "$IMAGE_ARCHIVE" --gzip "$image" > image.tar.gz ;;
  esac
done < Makefile
# The targets are words: split on purpose.
# shellcheck disable=SC2086
"$LAUNCHER_PATHS" --write "$module" "$output" "$name" $targets > /dev/null
