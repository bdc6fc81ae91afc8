# shellcheck shell=sh
# Sourced by the make stand-ins: reads the values of the Makefile in the
# working directory into name, output, targets, module and image, as the
# real build takes them, and for an embedding build writes the image archive
# (the small archive of the Makefile's image, $IMAGE_ARCHIVE --gzip, as
# image.tar.gz). Built-ins and that program only, so that it works with a
# search path that holds nothing but the stand-in.
# The values are read by the scripts that source this one.
# shellcheck disable=SC2034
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
