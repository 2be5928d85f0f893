#!/usr/bin/env bash
# Builds the Debian package from its source package, as Debian builds it: a copy of the tree
# (what git tracks and what is new, without build folders) in build-package/src, its source
# package made by dpkg-source and its binary one by dpkg-buildpackage, which builds with
# Debian's hardened flags and runs the tests; the results land in build-package/. Then checks
# them as a user would get them: lintian (errors and warnings fail, pedantic tags are shown),
# the AppStream metadata and the desktop entry, the package's files and dependencies, then the
# package unpacked into a scratch folder, where halvic-cli converts a file and speaks English,
# Czech and Slovak locales' language, and the manual pages and the bash completion pass their
# tests.
# Installs what it needs through apt-get, as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
scripts/deps.sh build-essential debhelper dpkg-dev file lintian appstream desktop-file-utils man-db

build=build-package
rm -rf "$build"
mkdir -p "$build/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar -c --null -T - | tar -x -C "$build/src"
else
  tar -c --exclude='./build*' . | tar -x -C "$build/src"
fi
(cd "$build" && dpkg-source -b src)
(cd "$build/src" && nice dpkg-buildpackage -us -uc -b -Jauto)

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb=$build/halvic_${version}_${arch}.deb
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error,warning --pedantic --display-info \
  "$build/halvic_${version}.dsc" "$build/halvic_${version}_${arch}.changes"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
failures=0
fail() {
  echo "package.sh: $*" >&2
  failures=$((failures + 1))
}

echo "== the package's files and dependencies"
dpkg-deb -c "$deb"
dpkg-deb -f "$deb" Package Version Section Depends Recommends Suggests
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
for file in usr/bin/halvic usr/bin/halvic-cli usr/share/applications/halvic.desktop \
  usr/share/icons/hicolor/16x16/apps/halvic.png usr/share/icons/hicolor/32x32/apps/halvic.png \
  usr/share/icons/hicolor/256x256/apps/halvic.png usr/share/icons/hicolor/scalable/apps/halvic.svg \
  usr/share/man/man1/halvic.1.gz usr/share/man/man1/halvic-cli.1.gz \
  usr/share/man/cs/man1/halvic.1.gz usr/share/man/cs/man1/halvic-cli.1.gz \
  usr/share/man/sk/man1/halvic.1.gz usr/share/man/sk/man1/halvic-cli.1.gz usr/share/doc/halvic/halvic.html \
  usr/share/bash-completion/completions/halvic-cli \
  usr/share/locale/cs/LC_MESSAGES/halvic-cli.mo usr/share/locale/sk/LC_MESSAGES/halvic-cli.mo \
  usr/share/doc/halvic/copyright usr/share/doc/halvic/changelog.gz "${metainfo[0]#"$root"/}"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
  [[ $depends == *"$library "* ]] || fail "Depends names no $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] ||
  fail "Recommends names no qt6-translations-l10n, which the Czech file dialog needs"
[[ $(dpkg-deb -f "$deb" Suggests) == *bash-completion* ]] ||
  fail "Suggests names no bash-completion, which loads the completion"
project_version=$(sed -n 's/^project(Halvic VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$project_version" ] ||
  fail "the package's version is not the project's $project_version"

echo "== appstreamcli validate, desktop-file-validate"
appstreamcli validate "${metainfo[0]}" || fail "the AppStream metadata do not validate"
desktop-file-validate "$root/usr/share/applications/halvic.desktop" || fail "the desktop entry"

echo "== the unpacked halvic-cli"
# "Příliš žluťoučký kůň", guillemets and a line end in DOS 852: each byte is its character.
printf 'P\xfd\xa1li\xe7 \xa7lu\x9cou\x9fk\xec k\x85\xe5 \xaeuf\xaf\r\n' >"$scratch/dos.txt"
printf 'P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xabuf\xbb\r\n' >"$scratch/expected.txt"
"$root/usr/bin/halvic-cli" -q -f cp852 -t cp1250 -o "$scratch/windows.txt" "$scratch/dos.txt"
cmp "$scratch/expected.txt" "$scratch/windows.txt" || fail "halvic-cli converted the file wrongly"
"$root/usr/bin/halvic-cli" -f cp852 -t cp1250 <"$scratch/dos.txt" >"$scratch/filtered.txt"
cmp "$scratch/expected.txt" "$scratch/filtered.txt" || fail "halvic-cli filtered the text wrongly"
# With --letters-only only the letters change: the guillemets and a shade that Windows 1250
# lacks come through as they are.
printf 'P\xfd\xa1li\xe7 \xa7lu\x9cou\x9fk\xec k\x85\xe5 \xaeuf\xaf \xb0\r\n' >"$scratch/dos.txt"
printf 'P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xaeuf\xaf \xb0\r\n' >"$scratch/expected.txt"
"$root/usr/bin/halvic-cli" --letters-only -f cp852 -t cp1250 <"$scratch/dos.txt" >"$scratch/letters.txt"
cmp "$scratch/expected.txt" "$scratch/letters.txt" || fail "halvic-cli --letters-only changed more than letters"
if ldd "$root/usr/bin/halvic" | grep 'not found'; then fail "the window's libraries are missing"; fi
# Debian's hardening: position-independent programs, bound at load time.
for program in halvic halvic-cli; do
  readelf -h "$root/usr/bin/$program" | grep -q 'Type:.*DYN' || fail "$program is not a PIE"
  readelf -d "$root/usr/bin/$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$program has no BIND_NOW"
done

echo "== the unpacked halvic-cli in English, Czech and Slovak"
# It finds the package's own catalogue beside it; the locales come from the tests' maker.
bash tests/cli/make_locales.sh "$scratch/locales"
for case in "C|cannot open the input file" "cs_CZ.UTF-8|nelze otevřít vstupní soubor" \
  "sk_SK.UTF-8|nemožno otvoriť vstupný súbor"; do
  locale=${case%%|*} expected=${case#*|}
  message=$(LOCPATH="$scratch/locales" LC_ALL=$locale "$root/usr/bin/halvic-cli" -q -f cp852 -t cp1250 \
    -o "$scratch/out.txt" "$scratch/missing.txt" 2>&1) || true
  [[ $message == *"$expected"* ]] || fail "under $locale halvic-cli says: $message"
done

echo "== manual pages and bash completion, as installed"
(cd "$root/usr/share/man" && find . -name '*.1.gz') | while read -r page; do
  mkdir -p "$scratch/man/$(dirname "$page")"
  gzip -dc "$root/usr/share/man/$page" >"$scratch/man/${page%.gz}"
done
mapfile -t pages < <(find "$scratch/man" -name '*.1' | sort)
bash tests/packaging/manual_pages_test.sh "$root/usr/bin/halvic-cli" "${pages[@]}" ||
  fail "manual pages"
# whatis and apropos find each page by its name section, in every language.
lexgrog "${pages[@]}" || fail "lexgrog cannot read a page's name section"
# man itself finds each language's page, and shows it on a UTF-8 terminal and on an ASCII one.
for case in "en|C.UTF-8|NAME" "cs|C.UTF-8|JMÉNO" "sk|C.UTF-8|MENO" "cs|C|JMENO"; do
  IFS='|' read -r language locale heading <<<"$case"
  shown=$(MANPATH=$root/usr/share/man LC_ALL=$locale MANWIDTH=80 man -L "$language" halvic-cli 2>&1 |
    head -3) || true
  [[ $shown == *$'\n'"$heading"* ]] || fail "man -L $language halvic-cli under $locale shows: $shown"
done
bash tests/packaging/completion_test.sh "$root/usr/share/bash-completion/completions/halvic-cli" \
  "$root/usr/bin/halvic-cli" || fail "bash completion"

if ((failures)); then
  echo "package.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "package.sh: $deb is built and checked"
