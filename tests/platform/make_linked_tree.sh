#!/bin/sh
# Makes, under $1, a tree holding a link to a directory outside it and a link to a file, with
# the host system's symbolic links: under Wine these are the reparse points a Windows program
# meets, as it has no junctions to make.
set -eu
rm -rf "$1"
mkdir -p "$1/tree/sub" "$1/elsewhere/deeper"
echo a > "$1/tree/a.txt"
echo c > "$1/elsewhere/c.txt"
ln -s ../elsewhere "$1/tree/junction"
ln -s ../elsewhere/c.txt "$1/tree/file-link.txt"
