#!/bin/sh
# Runs a test program as the user nobody when started as root, so that the paths which only an
# ordinary user meets (permission denied, a folder it may not open) run in CI, which runs as root.
# Started by any other user it runs the program as it is. The program is copied to a folder of its
# own first, with the project's libraries: the build tree may be in a folder that nobody cannot enter.
#   run-unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$program" "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$program" "$scratch/"
# With the project's own shared libraries, which it finds there first.
ldd "$program" | sed -n 's/^[[:space:]]*liblumivale[^ ]* => \(\/[^ ]*\) .*/\1/p' | xargs -r cp -t "$scratch/"
mkdir "$scratch/home" "$scratch/tmp"
chmod 755 "$scratch"
chown nobody "$scratch/home" "$scratch/tmp"
status=0
HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR='' LD_LIBRARY_PATH="$scratch" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
  "$scratch/$(basename "$program")" "$@" || status=$?
exit "$status"
