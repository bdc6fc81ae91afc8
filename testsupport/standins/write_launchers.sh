# shellcheck shell=sh
# Sourced by the make stand-ins: writes every launcher that the Makefile in
# the working directory asks for, as the real build does, each a new file
# (named by the stand-in's own process id, so that two runs at once do not
# meet) moved into place as go build does. The paths come from the
# launcher_paths program ($LAUNCHER_PATHS), which names them as tarvane does.
# Built-ins, /bin/mv and that program only, so that it works with a search
# path that holds nothing but the stand-in.
cr=$(printf '\r')
while IFS= read -r line; do
  line=${line%"$cr"}
  case $line in
  "NAME = "*) name=${line#"NAME = "} ;;
  "OUTPUT = "*) output=${line#"OUTPUT = "} ;;
  "TARGETS = "*) targets=${line#"TARGETS = "} ;;
  esac
done < Makefile
# The targets are words: split on purpose.
# shellcheck disable=SC2086
"$LAUNCHER_PATHS" "$output" "$name" $targets | while IFS= read -r path; do
  echo launcher > "$path.$$" &&
    /bin/mv -f "$path.$$" "$path"
done
