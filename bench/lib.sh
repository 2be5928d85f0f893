# shellcheck shell=bash
# What bench/compare, bench/auto, bench/tree and bench/window share: their tools, the halvic-cli they time,
# the Czech text they convert, their interleaved runs, and how they sum up. Sourced, never run.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages named, unless the commands they bring are there already: the
# arguments come in pairs, a command and its package.
need_tools() {
  local need=()
  while (($#)); do
    command -v "$1" >/dev/null || need+=("$2")
    shift 2
  done
  ((${#need[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

# Sets `cli` to the halvic-cli given, or to one built (Release) in build-bench/ of this tree.
find_cli() {  # script name, path or ""
  cli=$2
  if [ -z "$cli" ]; then
    cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DHALVIC_WITH_GUI=OFF >/dev/null
    cmake --build "$here/build-bench" --target halvic-cli >/dev/null
    cli=$here/build-bench/cli/halvic-cli
  fi
  [ -x "$cli" ] || { echo "$1: no halvic-cli at $cli" >&2; exit 2; }
}

# A few paragraphs of Czech and Slovak in CP852 (through iconv from UTF-8): every one of the
# 45 letters occurs, and nothing CP1250 lacks.
write_seed() {  # output file
  iconv -f UTF-8 -t CP852 >"$1" <<'EOF'
Příliš žluťoučký kůň úpěl ďábelské ódy. Nechť již hříšné saxofony ďáblů rozezvučí síň
úděsnými tóny waltzu, tanga a quickstepu. Věta obsahuje všechna česká písmena s diakritikou.
PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY. Ďábelské Ťukání Ňadrem Ůdolím Éra Ěsel Ó Úl Ý Č Ř Š Ž.
Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.
Ĺ Ľ Ŕ Ä Ô Ö Ü ä ö ü ß: Grüße aus Österreich, Übung macht den Meister, Straße.
Dopis z roku 1994: "Milý Pavle, posílám Ti soubory z mého starého počítače."
EOF
}

# The tree that bench/tree and bench/window convert: ten directories of nineteen subdirectories
# each, the files dealt out among all 200 in turn. Each file is a stretch of the Czech text with
# DOS line ends, its length and start drawn from a fixed sequence (Park and Miller's), so every
# run makes the same tree. Sets `dirs` to the directories and `bytes` to the files' total.
make_tree() {  # root, number of files
  local seed t s
  seed=$(dirname "$1")/seed.852
  write_seed "$seed"
  dirs=()
  for ((t = 0; t < 10; t++)); do
    dirs+=("$1/kapitola$t")
    for ((s = 0; s < 19; s++)); do dirs+=("$1/kapitola$t/oddil$s"); done
  done
  mkdir -p "${dirs[@]}"
  bytes=$(printf '%s\n' "${dirs[@]}" | awk -v files="$2" -v seed="$seed" '
    BEGIN {
      while ((getline line < seed) > 0) text = text line "\r\n"
      whole = text
      while (length(whole) < 6000 + length(text)) whole = whole text
      x = 20000719
    }
    { dirs[n++] = $0 }
    END {
      for (i = 0; i < files; i++) {
        x = (x * 16807) % 2147483647; size = 100 + x % 5901
        x = (x * 16807) % 2147483647; from = 1 + x % length(text)
        path = sprintf("%s/soubor%05d.txt", dirs[i % n], i)
        printf "%s", substr(whole, from, size) > path
        close(path)
        total += size
      }
      print total
    }')
}

# The seed doubled up until it holds the size, then cut to it.
grow_to() {  # seed, size in bytes, output
  local grow=$3.grow
  cp "$1" "$grow"
  while [ "$(stat -c %s "$grow")" -lt "$2" ]; do
    cat "$grow" "$grow" >"$grow.2"
    mv "$grow.2" "$grow"
  done
  head -c "$2" "$grow" >"$3"
  rm -f "$grow"
}

# Runs a command under GNU time; its peak memory (KiB) lands in the file named.
timed() {  # peak file, command...
  local rss=$1
  shift
  /usr/bin/time -f %M -o "$rss" "$@"
}

# Runs every tool of `tools` `runs` times, the tools in turn, each through the sourcing script's
# run_tool (tool, output file), which leaves its peak memory in $work/rss; `elapsed` gathers
# each tool's microseconds a run and `peaks` its highest peak. Each output is checked by the
# script's check_output (tool, output file) and removed after its run, outside its time, so
# that no run waits for the write-back of the outputs of the runs before it.
# shellcheck disable=SC2154  # runs, tools and work are the sourcing script's
interleaved_runs() {  # script name
  declare -gA elapsed peaks
  local r t out start end rss
  for ((r = 1; r <= runs; r++)); do
    for t in "${tools[@]}"; do
      out=$work/out.$t
      start=$(date +%s%N)
      run_tool "$t" "$out"
      end=$(date +%s%N)
      elapsed[$t]+="$(((end - start) / 1000)) "
      rss=$(tail -n 1 "$work/rss")
      ((rss > ${peaks[$t]:-0})) && peaks[$t]=$rss
      check_output "$t" "$out" || { echo "$1: $t made another output" >&2; exit 1; }
      rm -f "$out"
    done
  done
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

machine_line() {
  local cpu
  cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
  echo "Machine: $(nproc) CPUs, $cpu; $(uname -sr); $(grep MemTotal /proc/meminfo | awk '{ printf "%.0f GiB", $2 / 1048576 }') memory"
}

# One table row: name, median microseconds, the reference's, peak KiB.
table_row() {
  awk -v t="$1" -v us="$2" -v ref="$3" -v kb="$4" \
    'BEGIN { printf "| %s | %.3f s | %.2f | %.1f MiB |\n", t, us / 1e6, us / ref, kb / 1024 }'
}

# Prints whether a figure meets its target; `status`, the sourcing script's exit status,
# becomes 1 at the first that does not.
# shellcheck disable=SC2034
status=0
check() {  # description, value, comparison, limit
  if awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN { exit !((op == "<=") ? v <= l : v >= l) }'; then
    printf 'met     %s: %s (target %s %s)\n' "$1" "$2" "$3" "$4"
  else
    printf 'MISSED  %s: %s (target %s %s)\n' "$1" "$2" "$3" "$4"
    # shellcheck disable=SC2034
    status=1
  fi
}
