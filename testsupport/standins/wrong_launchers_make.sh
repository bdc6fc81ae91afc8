#!/bin/sh
# A make that ends with 0 after writing at every launcher path something
# other than its target's launcher: with WRONG=script a shell script (and for
# an embedding build a line of text as the image archive); with WRONG=host
# the Windows program that a recipe run by sh.exe instead of cmd builds for
# the host, under every name.
# shellcheck source=SCRIPTDIR/write_launchers.sh
. "$STANDINS/write_launchers.sh"
"$LAUNCHER_PATHS" --write "$module" . host windows/amd64 > /dev/null
if [ "$WRONG" = script ] && [ -e image.tar.gz ]; then echo archive > image.tar.gz; fi
# The targets are words: split on purpose.
# shellcheck disable=SC2086
"$LAUNCHER_PATHS" "$output" "$name" $targets | while IFS= read -r path; do
  case $WRONG in
  script) printf '#!/bin/sh\necho launcher\n' > "$path" ;;
  host) /bin/cp host-windows-amd64.exe "$path" ;;
  esac
done
