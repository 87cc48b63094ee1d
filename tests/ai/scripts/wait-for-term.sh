#!/bin/sh
# Writes its pid to $1, then waits until it is terminated. With "trap" as $2 it catches
# SIGTERM, says so on stdout and exits 7; otherwise the signal ends it.
if [ "$2" = "trap" ]; then
    trap 'printf "caught TERM\n"; kill $child 2>/dev/null; exit 7' TERM
    /usr/bin/sleep 600 &
    child=$!
    printf '%s\n' $$ > "$1.tmp" && /usr/bin/mv "$1.tmp" "$1"
    wait $child
    exit 0
fi
printf '%s\n' $$ > "$1.tmp" && /usr/bin/mv "$1.tmp" "$1"
exec /usr/bin/sleep 600
