#!/usr/bin/env bash
# Builds the Debian package from a Release build of its own and checks it as a user would get
# it: lintian (errors fail, warnings are shown), the AppStream metadata, the package's files
# and dependencies, then the package unpacked into a scratch folder, where halvic-cli converts
# a file and speaks English, Czech and Slovak locales' language, and the manual pages and the
# bash completion pass their tests.
# Installs what it needs through apt-get, as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
# dpkg-shlibdeps (dpkg-dev) and file for the dependencies, then the checkers.
scripts/deps.sh dpkg-dev file lintian appstream

build=build-package
rm -f "$build"/halvic_*.deb
# Debian's own compiler and linker flags, every hardening feature on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DHALVIC_BUILD_TESTS=OFF -DHALVIC_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j8 --target package
debs=("$build"/halvic_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: no single .deb in $build" >&2
  exit 1
fi
deb=${debs[0]}

echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"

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
dpkg-deb -f "$deb" Package Version Depends Recommends
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
for file in usr/bin/halvic usr/bin/halvic-cli usr/share/applications/halvic.desktop \
  usr/share/icons/hicolor/16x16/apps/halvic.png usr/share/icons/hicolor/32x32/apps/halvic.png \
  usr/share/man/man1/halvic.1.gz usr/share/man/man1/halvic-cli.1.gz \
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
version=$(sed -n 's/^project(Halvic VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

echo "== appstreamcli validate"
appstreamcli validate --no-net "${metainfo[0]}"

echo "== the unpacked halvic-cli"
# "Příliš žluťoučký kůň" and a line end in DOS 852, with a byte outside the letter table that
# must come through as it is.
printf 'P\xfd\xa1li\xe7 \xa7lu\x9cou\x9fk\xec k\x85\xe5 \xb0\r\n' >"$scratch/dos.txt"
printf 'P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xb0\r\n' >"$scratch/expected.txt"
"$root/usr/bin/halvic-cli" -q -f cp852 -t cp1250 "$scratch/dos.txt" "$scratch/windows.txt"
cmp "$scratch/expected.txt" "$scratch/windows.txt" || fail "halvic-cli converted the file wrongly"
"$root/usr/bin/halvic-cli" -f cp852 -t cp1250 <"$scratch/dos.txt" >"$scratch/filtered.txt"
cmp "$scratch/expected.txt" "$scratch/filtered.txt" || fail "halvic-cli filtered the text wrongly"
if ldd "$root/usr/bin/halvic" | grep 'not found'; then fail "the window's libraries are missing"; fi

echo "== the unpacked halvic-cli in English, Czech and Slovak"
# It finds the package's own catalogue beside it; the locales come from the tests' maker.
bash tests/cli/make_locales.sh "$scratch/locales"
for case in "C|Could not open the input file!" "cs_CZ.UTF-8|Nepodařilo se otevřít vstupní soubor!" \
  "sk_SK.UTF-8|Nepodařilo se otevřít vstupní soubor!"; do
  locale=${case%%|*} expected=${case#*|}
  message=$(LOCPATH="$scratch/locales" LC_ALL=$locale "$root/usr/bin/halvic-cli" -q -f cp852 -t cp1250 \
    "$scratch/missing.txt" "$scratch/out.txt" 2>&1) || true
  [[ $message == *"$expected"* ]] || fail "under $locale halvic-cli says: $message"
done

echo "== manual pages and bash completion, as installed"
mkdir "$scratch/man"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .gz)
  gzip -dc "$page" >"$scratch/man/$name"
done
bash tests/packaging/manual_pages_test.sh "$root/usr/bin/halvic-cli" "$scratch"/man/*.1 ||
  fail "manual pages"
bash tests/packaging/completion_test.sh "$root/usr/share/bash-completion/completions/halvic-cli" \
  "$root/usr/bin/halvic-cli" || fail "bash completion"

if ((failures)); then
  echo "package.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "package.sh: $deb is built and checked"
