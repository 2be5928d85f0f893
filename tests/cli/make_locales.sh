#!/usr/bin/env bash
# Makes the locales that the tests run halvic-cli under, from the C library's locale sources, in
# a folder of the build's own that the tests give as LOCPATH, so that the machine needs none of
# them installed: cs_CZ.UTF-8, sk_SK.UTF-8, en_US.UTF-8 and, for a terminal in the older
# single-byte charset, cs_CZ.ISO-8859-2. One that cannot be made is left
# out with a warning; the tests then say which they lack and are skipped.
# Usage: make_locales.sh DIR
set -u
dir=$1
mkdir -p "$dir"
for locale in cs_CZ.UTF-8 sk_SK.UTF-8 en_US.UTF-8 cs_CZ.ISO-8859-2; do
    [ -d "$dir/$locale" ] && continue
    scratch=$(mktemp -d "$dir/.making.XXXXXX")
    if localedef -c -i "${locale%%.*}" -f "${locale#*.}" "$scratch/$locale" >"$scratch/log" 2>&1 &&
        [ -f "$scratch/$locale/LC_MESSAGES/SYS_LC_MESSAGES" ]; then
        mv "$scratch/$locale" "$dir/"
    else
        echo "warning: the tests get no $locale locale: $(cat "$scratch/log")" >&2
    fi
    rm -rf "$scratch"
done
touch "$dir/made"
