#!/usr/bin/env bash
# Makes the locales that the tests run halvic-cli under, from the C library's locale sources, in
# a folder of the build's own that the tests give as LOCPATH, so that the machine needs none of
# them installed: cs_CZ.UTF-8, sk_SK.UTF-8 and en_US.UTF-8. One that cannot be made is left
# out with a warning; the tests then say which they lack and are skipped.
# Usage: make_locales.sh DIR
set -u
dir=$1
mkdir -p "$dir"
for name in cs_CZ sk_SK en_US; do
    [ -d "$dir/$name.UTF-8" ] && continue
    scratch=$(mktemp -d "$dir/.making.XXXXXX")
    if localedef -c -i "$name" -f UTF-8 "$scratch/$name.UTF-8" >"$scratch/log" 2>&1 &&
        [ -f "$scratch/$name.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ]; then
        mv "$scratch/$name.UTF-8" "$dir/"
    else
        echo "warning: the tests get no $name.UTF-8 locale: $(cat "$scratch/log")" >&2
    fi
    rm -rf "$scratch"
done
touch "$dir/made"
