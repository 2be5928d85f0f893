#!/usr/bin/env bash
# The manual pages format without a single warning from groff, on a UTF-8 terminal and on a
# plain ASCII one, both have the usual sections in the usual order, and halvic-cli's page keeps
# up with the program: every option its --help names, every encoding name its --list prints and
# every exit status it can end with. A page under cs/ or sk/ (DIR/cs/man1/NAME.1) is the Czech or
# Slovak one, held to the same rules and kept in step with the English page of its name, which
# must be given too: the same sections in the same order, as many items in each, and the same
# examples.
# Usage: manual_pages_test.sh HALVIC_CLI PAGE...
set -uo pipefail
cli=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The sections' names as each language writes them after .SH; a section the English page gains
# needs its names here.
declare -A heading_cs=(
    [NAME]=JMÉNO [SYNOPSIS]=POUŽITÍ [DESCRIPTION]=POPIS [OPTIONS]=VOLBY [ENCODINGS]=KÓDOVÁNÍ
    [DETECTION]=ROZPOZNÁNÍ ['"EXIT STATUS"']='"NÁVRATOVÁ HODNOTA"' [ENVIRONMENT]=PROSTŘEDÍ
    [FILES]=SOUBORY [EXAMPLES]=PŘÍKLADY ['"SEE ALSO"']='"VIZ TAKÉ"'
)
declare -A heading_sk=(
    [NAME]=MENO [SYNOPSIS]=POUŽITIE [DESCRIPTION]=POPIS [OPTIONS]=VOĽBY [ENCODINGS]=KÓDOVANIA
    [DETECTION]=ROZPOZNANIE ['"EXIT STATUS"']='"NÁVRATOVÁ HODNOTA"' [ENVIRONMENT]=PROSTREDIE
    [FILES]=SÚBORY [EXAMPLES]=PRÍKLADY ['"SEE ALSO"']='"POZRI TIEŽ"'
)
# The language of a page, from the folder above its man1, into `language`. These two set a
# variable rather than print, so that the hundreds of looks cost no process each.
language_of() {
    language=${1%/*}
    language=${language%/*}
    language=${language##*/}
    case $language in cs | sk) ;; *) language=en ;; esac
}
# An English section's name in a page's language, into `heading`; empty when the language has
# none for it.
heading_of() {
    case $1 in
    cs) heading=${heading_cs[$2]:-} ;;
    sk) heading=${heading_sk[$2]:-} ;;
    *) heading=$2 ;;
    esac
}
# The sections of a page, one a line, as written after .SH.
sections() {
    sed -n 's/^\.SH //p' "$1"
}
# A section's text, with "\-" as the hyphen it prints, "\['y]" as its letter and font changes
# dropped.
section_text() {
    sed -n "/^\.SH $2\$/,/^\.SH /p" "$1" | sed -e 's/\\-/-/g' -e "s/\\\\\\['y]/ý/g" -e 's/\\f[BIRP]//g'
}
# A page's shape: each section's place and the number of its items and subsections, one a line.
shape() {
    awk '/^\.SH /{if(n)print "section " n ": " items " items"; n++; items=0}
        /^\.(TP|SS)( |$)/{items++} END{print "section " n ": " items " items"}' "$1"
}
# The text of a page's examples, the lines between .EX and .EE.
examples() {
    sed -n '/^\.EX$/,/^\.EE$/p' "$1"
}

help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n $help_options ]] || fail "$cli --help names no option"
listed=$("$cli" --list | sed 's/^"[^"]*"//; s/(.*//' | tr ', ' '\n\n' | grep -v '^$')
[[ -n $listed ]] || fail "$cli --list names no encoding"

cli_pages=0
for page in "$@"; do
    language_of "$page"
    lang=$language
    for device in utf8 ascii; do
        diagnostics=$(groff -k -ww -man -T"$device" -z "$page" 2>&1) || fail "groff -T$device $page failed"
        [[ -z $diagnostics ]] || fail "groff -ww -T$device $page:"$'\n'"$diagnostics"
    done
    # The sections every page has, in the order of man-pages(7); others may stand between.
    previous=0 previous_section=
    for section in NAME SYNOPSIS DESCRIPTION '"EXIT STATUS"' FILES EXAMPLES '"SEE ALSO"'; do
        heading_of "$lang" "$section"
        name=$heading
        line=$(grep -nxF -m1 ".SH $name" "$page" | cut -d: -f1)
        if [[ -z $line ]]; then
            fail "$page has no section $name"
        elif ((line < previous)); then
            fail "$page has its section $name before $previous_section"
        else
            previous=$line previous_section=$name
        fi
    done

    if [[ $lang != en ]]; then
        english=
        for other in "$@"; do
            language_of "$other"
            if [[ $language == en && ${other##*/} == "${page##*/}" ]]; then
                english=$other
            fi
        done
        if [[ -z $english ]]; then
            fail "no English page is given beside $page"
        else
            expected=$(sections "$english" | while IFS= read -r section; do
                heading_of "$lang" "$section"
                echo "${heading:-(no $lang name for $section)}"
            done)
            [[ $(sections "$page") == "$expected" ]] ||
                fail "$page's sections are not those of $english:"$'\n'"$(sections "$page")"
            [[ $(shape "$page") == "$(shape "$english")" ]] ||
                fail "$page's sections hold other numbers of items than $english's:"$'\n'"$(
                    diff <(shape "$english") <(shape "$page"))"
            [[ $(examples "$page") == "$(examples "$english")" ]] ||
                fail "$page's examples differ from $english's:"$'\n'"$(diff <(examples "$english") <(examples "$page"))"
        fi
    fi

    [[ ${page##*/} == halvic-cli.1 ]] || continue
    cli_pages=$((cli_pages + 1))
    for section in OPTIONS ENCODINGS; do
        heading_of "$lang" "$section"
        grep -qxF ".SH $heading" "$page" || fail "$page has no section $heading"
    done
    heading_of "$lang" OPTIONS
    options_heading=$heading
    options=$(section_text "$page" "$options_heading")
    # Matched in the shell, one text for all, not a grep for each name: a newline stands where
    # a line begins or ends, and is no letter or hyphen either.
    for option in $help_options; do
        pattern="(^|[^a-z-])$option([^a-z-]|\$)"
        [[ $options =~ $pattern ]] || fail "$page: $options_heading lack $option"
    done
    heading_of "$lang" ENCODINGS
    encodings_heading=$heading
    encodings=$(section_text "$page" "$encodings_heading")
    for name in $listed; do
        pattern="(^|[^a-z0-9-])$name([^a-z0-9-]|\$)"
        [[ $encodings =~ $pattern ]] || fail "$page: $encodings_heading lack $name"
    done
    heading_of "$lang" '"EXIT STATUS"'
    statuses=$(sed -n "/^\.SH $heading/,/^\.SH /s/^\.B \([0-9]*\)$/\1/p" "$page" |
        tr '\n' ' ')
    [[ $statuses == "0 1 2 130 143 " ]] || fail "$page's exit statuses are: $statuses"
done
((cli_pages)) || fail "no halvic-cli.1 among $*"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "manual pages: clean, and in step with halvic-cli and with each other"
