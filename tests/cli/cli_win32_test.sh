#!/usr/bin/env bash
# halvic-cli.exe under Wine, as a script would use it: the filter passes bytes as they are (no
# CR-LF or Ctrl-Z rewriting), file names in any script work, UTF-8 and detection work as on
# Linux, an output that is the input under another spelling is refused, Ctrl-C stops it, the
# messages speak the user's language, and the exit statuses are those of the manual.
# Arguments: halvic-cli.exe, a scratch folder, the Wine runner (cmake/wine-run.sh).
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND: status $?"' ERR
cli=$(realpath "$1") scratch=$2 runner=$(realpath "$3")
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
# In English unless a check names another language; UTF-8, in which Wine passes the names.
export LC_ALL=C.UTF-8
run() { "$runner" "$cli" "$@"; }
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1: got [$2], expected [$3]"; fail=1; fi; }
hex() { od -An -tx1 | tr -d ' \n'; }

# Standard input to standard output, byte for byte: CR, LF, Ctrl-Z and the letters.
printf 'a\r\nb\n\x1a\x9f\xe5\r' > in.bin
check "filter bytes" "$(run -f cp852 -t cp1250 < in.bin | hex)" "610d0a620a1ae8f20d"
check "filter status" "$(run -f cp852 -t cp1250 < in.bin > /dev/null; echo $?)" 0
# Line ends made one kind, and --names refused: the names are Unicode already.
check "--eol" "$(printf 'a\r\nb\rc\n' | run -f cp852 -t cp1250 --eol=crlf | hex)" "610d0a620d0a630d0a"
check "--names" "$(run -f cp852 -t cp1250 --names --tree in.bin out 2>/dev/null; echo $?)" 2

# Names in several scripts, as arguments and inside a directory job.
mkdir -p "vstup/Ελληνικά"
printf '\x9f' > "vstup/Příliš žluťoučký.txt"
printf '\xe5' > "vstup/Ελληνικά/日本語.txt"
run -q -f cp852 -t cp1250 -o "výstup-😀.txt" "vstup/Příliš žluťoučký.txt"
check "file job" "$(hex < "výstup-😀.txt")" e8
run -q -f cp852 -t cp1250 --tree vstup strom
check "tree job" "$(hex < "strom/Ελληνικά/日本語.txt")" f2

# UTF-8 both ways, and a directory of files in three encodings, each read as it was found.
printf 'Příliš žluťoučký kůň úpěl ďábelské ódy.\n' > veta.utf8
iconv -f UTF-8 -t CP852 veta.utf8 > veta.852
iconv -f UTF-8 -t CP1250 veta.utf8 > veta.1250
run -q -f cp852 -t utf-8 -o z852.txt veta.852
check "into UTF-8" "$(hex < z852.txt)" "$(hex < veta.utf8)"
run -q -f utf-8 -t cp1250 veta.utf8 > z1250.txt
check "from UTF-8" "$(hex < z1250.txt)" "$(hex < veta.1250)"
check "files to standard output" "$(run -q -f cp852 -t utf-8 veta.852 veta.852 | hex)" \
  "$(cat veta.utf8 veta.utf8 | hex)"
check "detect" "$(run --detect veta.852 veta.1250 veta.utf8 | tr -d '\r' | sed 's/,.*//')" \
  "$(printf 'veta.852: cp852\nveta.1250: cp1250\nveta.utf8: utf-8')"
mkdir -p smes
cp veta.852 smes/a.txt && cp veta.1250 smes/b.txt && cp veta.utf8 smes/c.txt
run -q -f auto -t utf-8 --dir smes auto
for f in a b c; do check "-f auto: $f" "$(hex < "auto/$f.txt")" "$(hex < veta.utf8)"; done

# The output is the input, written another way: refused, the input whole.
printf '\x9f' > same.txt
status=0
run -q -f cp852 -t cp1250 -o SAME.TXT same.txt 2> err.txt || status=$?
check "output is input: status" "$status" 2
check "output is input: input kept" "$(hex < same.txt)" 9f
grep -q "The input and output files are the same!" err.txt || { echo "FAIL: no refusal: $(cat err.txt)"; fail=1; }

# In place: the file becomes its conversion, its old bytes kept under the suffix.
printf '\x9f' > inplace.txt
run -q -f cp852 -t cp1250 --in-place=.orig inplace.txt
check "in place" "$(hex < inplace.txt)" e8
check "in place: backup" "$(hex < inplace.txt.orig)" 9f

# The program expands its own wildcards, as the shells of Windows leave them to it, and only in
# FILE arguments; a pattern that matches nothing stays, for its failure to name it. The help's
# pattern is quoted as cmd.exe quotes.
mkdir -p wild && printf a > wild/w1.txt && printf b > wild/w2.txt && printf c > wild/w.txtx
mkdir -p wild/d.txt
check "wildcards" "$(run -q -f cp852 -t cp1250 'wild\*.txt' 'wild/w?.txt' | tr -d '\r')" abab
check "wildcards: no match" "$(run --detect 'wild\*.zzz' 2>&1 | tr -d '\r')" \
  "halvic-cli: wild\*.zzz: cannot open the input file: File not found"
rm -rf wild-out
run -q -f cp852 -t cp1250 --dir 'wild\w*.txt' wild-out
check "--dir keeps its pattern" "$(cd wild-out && echo *)" "w1.txt w2.txt"
help=$(run --help)
[[ $help == *'--dir "stare\*.txt" nove'* ]] ||
  { echo "FAIL: the help's pattern is not quoted for cmd.exe"; fail=1; }

# The language is the user's display language, which Wine takes from the locale: Czech for Czech
# and Slovak, English otherwise; the system's reason comes in the system's words in that language.
bash "$(dirname "$(realpath "$0")")/make_locales.sh" locales
for case in "C|cannot open the input file: File not found" \
  "cs_CZ.UTF-8|nelze otevřít vstupní soubor: Soubor nebyl nalezen" \
  "sk_SK.UTF-8|nemožno otvoriť vstupný súbor: Súbor nenájdený"; do
  locale=${case%%|*} expected=${case#*|}
  message=$(LOCPATH="$PWD/locales" LC_ALL=$locale run -q -f cp852 -t cp1250 chybi.txt 2>&1) || true
  [[ $message == *"$expected"* ]] || { echo "FAIL: under $locale: $message"; fail=1; }
done

# Ctrl-C on a console reaches the console handler: the filter waiting for typed input stops
# with 130. The console is Wine's, on a terminal that script(1) gives it. Ctrl-C goes only once
# a typed line has come out of the filter: sent earlier, while Wine is still starting (slow on
# a loaded machine), it would kill the process before it has a handler. Enter is pressed until
# the line comes: one pressed before Wine's console takes the terminal arrives as a line feed.
# script(1) runs the command with $SHELL; it must be bash, which waits out the terminal's SIGINT
# for its child: dash, the usual /bin/sh, dies of it before it can tell the status.
# The terminal stays open until the status is written: closed earlier, on a loaded machine,
# it would end the run before Wine has delivered the Ctrl-C.
rm -f typed.bin status.txt
(printf a
  for _ in $(seq 120); do printf '\r'; sleep 0.5; [ -s typed.bin ] && break; done
  printf '\003'
  for _ in $(seq 120); do sleep 0.5; [ -s status.txt ] && break; done) |
  SHELL=$BASH timeout 150 script -qfec "'$runner' '$cli' -f cp852 -t cp1250 > typed.bin; echo \$? > status.txt" \
    /dev/null > /dev/null 2>&1 || true
stopped=$(cat status.txt 2>/dev/null || true)
check "Ctrl-C: the typed line" "$(head -c 1 typed.bin)" a
check "Ctrl-C" "$stopped" 130

# Statuses: help 0, a wrong command line 2, a missing input 1.
check "help" "$(run --help > /dev/null; echo $?)" 0
check "usage" "$(run -f nic -t cp1250 a b 2> /dev/null; echo $?)" 2
check "missing input" "$(run -q -f cp852 -t cp1250 chybi.txt 2> /dev/null; echo $?)" 1
[ "$fail" = 0 ] && echo "halvic-cli.exe: bytes, names, the share modes and the statuses are right"
exit "$fail"
