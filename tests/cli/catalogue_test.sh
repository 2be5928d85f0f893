#!/usr/bin/env bash
# halvic-cli's Czech and Slovak catalogues against its source: the texts marked there (_, N_,
# plural) are gathered as xgettext gathers them and merged with cli/po/cs.po and cli/po/sk.po as
# msgmerge would merge them. A text without a translation, a translation of a text the source no
# longer has, or formats that disagree fail.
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
for po in "$source_dir"/po/cs.po "$source_dir"/po/sk.po; do
    name=$(basename "$po")
    msgmerge --quiet --no-fuzzy-matching -o "$scratch/$name.merged" "$po" \
        "$scratch/halvic-cli.pot" || { echo "FAIL: msgmerge $name"; exit 1; }
    missing=$(msgattrib --untranslated --no-obsolete "$scratch/$name.merged" | grep '^msgid "' |
        grep -v '^msgid ""$')
    [[ -z $missing ]] || fail "texts without a translation in $name:"$'\n'"$missing"
    stale=$(msgattrib --only-obsolete "$scratch/$name.merged" | grep '^#~ msgid')
    [[ -z $stale ]] || fail "texts of $name the source no longer has:"$'\n'"$stale"
    # The formats as the source flags them (c-format for a text with a directive).
    msgfmt --check -o /dev/null "$scratch/$name.merged" 2>"$scratch/msgfmt.log" ||
        fail "formats of $name:"$'\n'"$(cat "$scratch/msgfmt.log")"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "catalogue: cs.po and sk.po have every text of halvic-cli, and no other"
