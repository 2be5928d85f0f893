#!/usr/bin/env bash
# The manual pages format without a single warning from groff, on a UTF-8 terminal and on a
# plain ASCII one, both have the usual sections in the usual order, and halvic-cli's page keeps
# up with the program: every option its --help names, every encoding name its --list prints and
# every exit status it can end with.
# Usage: manual_pages_test.sh HALVIC_CLI PAGE...
set -uo pipefail
cli=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for page in "$@"; do
    for device in utf8 ascii; do
        diagnostics=$(groff -ww -man -T"$device" -z "$page" 2>&1) || fail "groff -T$device $page failed"
        [[ -z $diagnostics ]] || fail "groff -ww -T$device $page:"$'\n'"$diagnostics"
    done
    # The sections both pages have, in the order of man-pages(7); others may stand between.
    previous=0 previous_section=
    for section in NAME SYNOPSIS DESCRIPTION '"EXIT STATUS"' FILES EXAMPLES '"SEE ALSO"'; do
        line=$(grep -nx -m1 "\.SH $section" "$page" | cut -d: -f1)
        if [[ -z $line ]]; then
            fail "$page has no section $section"
        elif ((line < previous)); then
            fail "$page has its section $section before $previous_section"
        else
            previous=$line previous_section=$section
        fi
    done
done

cli_page=
for page in "$@"; do
    [[ $(basename "$page") == halvic-cli.1 ]] && cli_page=$page
done
[[ -n $cli_page ]] || { echo "FAIL: no halvic-cli.1 among $*"; exit 1; }

for section in OPTIONS ENCODINGS; do
    grep -qx "\.SH $section" "$cli_page" || fail "$cli_page has no section $section"
done
# A section's text with "\-" as the hyphen it prints and font changes dropped.
section_text() {
    sed -n "/^\.SH $1\$/,/^\.SH /p" "$cli_page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g'
}

options=$(section_text OPTIONS)
help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n $help_options ]] || fail "$cli --help names no option"
for option in $help_options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$options" || fail "OPTIONS lack $option"
done

encodings=$(section_text ENCODINGS)
listed=$("$cli" --list | sed 's/^"[^"]*"//; s/(.*//' | tr ', ' '\n\n' | grep -v '^$')
[[ -n $listed ]] || fail "$cli --list names no encoding"
for name in $listed; do
    grep -qE -- "(^|[^a-z0-9-])$name([^a-z0-9-]|\$)" <<<"$encodings" || fail "ENCODINGS lack $name"
done

statuses=$(sed -n '/^\.SH "EXIT STATUS"/,/^\.SH /s/^\.B \([0-9]*\)$/\1/p' "$cli_page" | tr '\n' ' ')
[[ $statuses == "0 1 2 130 143 " ]] || fail "$cli_page's exit statuses are: $statuses"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "manual pages: clean, and in step with halvic-cli"
