#!/usr/bin/env bash
# The bash completion of halvic-cli, run as bash runs it: the line's words in COMP_WORDS, the
# function called, COMPREPLY read back. The encodings it offers are checked against the ones
# the program itself lists, so that a name added to the program is missed here at once.
# Usage: completion_test.sh COMPLETION_FILE HALVIC_CLI
set -uo pipefail
completion=$1
cli=$2
failures=0

# shellcheck source=/dev/null
source "$completion"

# Prints the completions of a command line whose last word is being typed, one a line, sorted.
complete_line() {
    COMP_WORDS=(halvic-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _halvic_cli
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

expect() {  # expect DESCRIPTION EXPECTED ACTUAL
    if [[ $2 != "$3" ]]; then
        printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }"
        failures=$((failures + 1))
    fi
}

# Each line of --list: a quoted display name, then the other names, comma-separated, then for
# an encoding that may be only an output, or only an input, a remark in parentheses.
listed_names() {  # listed_names input|output
    "$cli" --list | while IFS= read -r line; do
        rest=${line#\"*\"}
        [[ $rest == *"(output only)"* && $1 == input ]] && continue
        [[ $rest == *"(input only)"* && $1 == output ]] && continue
        rest=${rest%%(*}
        tr ', ' '\n\n' <<<"$rest"
    done | grep -v '^$'
}
listed_input=$(listed_names input) || { echo "FAIL: $cli --list"; exit 1; }
listed_output=$(listed_names output)
[[ -n $listed_input && -n $listed_output ]] || { echo "FAIL: no names in --list"; exit 1; }

sorted() { printf '%s\n' "$@" | grep -v '^$' | LC_ALL=C sort -u; }
from_all=$(complete_line -f '')
to_all=$(complete_line -t '')
expect "-f offers the listed input names and auto, nothing else" \
    "$(sorted $listed_input auto)" "$from_all"
expect "-t offers the listed names, never auto" "$(sorted $listed_output)" "$to_all"
grep -qx utf8 <<<"$listed_input" && grep -qx utf-8 <<<"$listed_output" ||
    expect "--list names UTF-8 on both sides" "utf-8 utf8" "$listed_input / $listed_output"

# The ways an option's value can be written, and the letter case the program ignores.
while IFS='|' read -r words expected; do
    read -ra line <<<"$words"
    [[ $words == *' ' ]] && line+=('')
    expect "completing: halvic-cli $words" "${expected// /$'\n'}" "$(complete_line "${line[@]}")"
done <<'EOF'
--from CP85|cp852
--to LAT|latin2
-t a|ansi_x3.4-1968 ascii
-f a|auto
--from = ma|mac-ce mac-centraleurope maccentraleurope
--to =|852 ansi_x3.4-1968 ascii cp10029 cp1250 cp852 cp895 csascii csisolatin2 cspcp852 ibm852 iso-8859-2 iso-ir-101 iso646-us iso8859-2 iso_8859-2 iso_8859-2:1987 kam kamenicky kamenický keybcs2 l2 latin2 mac-ce mac-centraleurope maccentraleurope ms-ee us us-ascii utf-8 utf8 windows-1250 x-cp1250 x-mac-ce x-mac-centraleurope
--from=kame|--from=kamenicky --from=kamenický
-tutf|-tutf-8 -tutf8
-f UTF|utf-8 utf8
-f cp852 --replace = |
--eol=c|--eol=cr --eol=crlf
--eol |cr crlf lf
EOF

# Every option the program's help names is offered, and they alone for "--t".
help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
offered=$(complete_line --)
for option in $help_options; do
    grep -qx -- "$option" <<<"$offered" || expect "-- offers $option" "$option" ""
done
expect "--t offers --to and --tree" $'--to\n--tree' "$(complete_line --t)"

# Paths: files and directories by default, directories alone for --dir and --tree, names with
# spaces kept whole.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub dir" "$scratch/subset"
: >"$scratch/sub file.txt"
expect "a file job completes files and directories" \
    "$(sorted "$scratch/sub dir" "$scratch/sub file.txt" "$scratch/subset")" \
    "$(complete_line -f cp852 -t cp1250 "$scratch/sub")"
expect "the input of --dir is a directory" \
    "$(sorted "$scratch/sub dir" "$scratch/subset")" \
    "$(complete_line -f cp852 -t cp1250 --dir "$scratch/sub")"
expect "the output of --tree is a directory" \
    "$(sorted "$scratch/sub dir" "$scratch/subset")" \
    "$(complete_line --tree -f cp852 -t cp1250 "$scratch/a" "$scratch/sub")"
expect "--detect takes files" "$scratch/sub file.txt" \
    "$(complete_line --detect "$scratch/sub f")"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "bash completion: all cases pass"
