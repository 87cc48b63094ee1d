#!/bin/sh
# Records what the runner handed over, into the folder named by $RECORD_DIR:
# argv (one argument a line), the environment, where stdin and stdout point, and the mode of
# the folder that holds stdout. With --read-stdin it also copies its standard input.
# Then prints one line on each stream and exits with $EXIT_CODE (0 when unset).
dir="$RECORD_DIR"
: > "$dir/argv"
for arg in "$@"; do
    printf '%s\n' "$arg" >> "$dir/argv"
done
/usr/bin/env > "$dir/env"
/usr/bin/readlink /proc/$$/fd/0 > "$dir/stdin-path"
out="$(/usr/bin/readlink /proc/$$/fd/1)"
/usr/bin/stat -c %a "${out%/*}" > "$dir/folder-mode"
if [ "$1" = "--read-stdin" ]; then
    /usr/bin/cat > "$dir/stdin"
fi
printf 'to stdout\n'
printf 'to stderr\n' >&2
exit "${EXIT_CODE:-0}"
