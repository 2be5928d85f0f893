#!/usr/bin/env bash
# halvic-cli's Czech catalogue against its source: the texts marked there (_, N_, plural) are
# gathered as xgettext gathers them and merged with cli/po/cs.po as msgmerge would merge them.
# A text without Czech, a Czech text the source no longer has, or formats that disagree fail.
# Usage: catalogue_test.sh CLI_SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

(cd "$source_dir/.." && xgettext --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=plural:1,2 \
    --add-comments=TRANSLATORS: -o "$scratch/halvic-cli.pot" cli/*.cpp cli/*.h) ||
    { echo "FAIL: xgettext"; exit 1; }
msgmerge --quiet --no-fuzzy-matching -o "$scratch/merged.po" "$source_dir/po/cs.po" \
    "$scratch/halvic-cli.pot" || { echo "FAIL: msgmerge"; exit 1; }

missing=$(msgattrib --untranslated --no-obsolete "$scratch/merged.po" | grep '^msgid "' | grep -v '^msgid ""$')
[[ -z $missing ]] || fail "texts without Czech in cs.po:"$'\n'"$missing"
stale=$(msgattrib --only-obsolete "$scratch/merged.po" | grep '^#~ msgid')
[[ -z $stale ]] || fail "texts of cs.po the source no longer has:"$'\n'"$stale"
# The formats as the source flags them (c-format for a text with a directive).
msgfmt --check -o /dev/null "$scratch/merged.po" 2>"$scratch/msgfmt.log" ||
    fail "formats of cs.po:"$'\n'"$(cat "$scratch/msgfmt.log")"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "catalogue: cs.po has every text of halvic-cli, and no other"
