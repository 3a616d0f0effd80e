#!/usr/bin/env bash
# Checks the links between the Markdown files given: each relative link
# names a file that exists, and each #anchor a heading of that file, spelled
# as GitHub spells heading anchors (lower case, punctuation dropped, blanks
# as hyphens). Links to web addresses are left alone.
#
#   check_links.sh FILE.md...
set -euo pipefail
failures=0
slugs() { # the anchors of a file's headings, one a line
  awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}
for md in "$@"; do
  dir=$(dirname "$md")
  while IFS=: read -r line target; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*} anchor=
    [[ $target == *"#"* ]] && anchor=${target#*#}
    path=$md
    [ -n "$file" ] && path=$dir/$file
    if [ ! -e "$path" ]; then
      echo "FAIL: $md:$line: no file $file"
      failures=$((failures + 1))
    elif [ -n "$anchor" ] && ! slugs "$path" | grep -qxF -- "$anchor"; then
      echo "FAIL: $md:$line: no heading #$anchor in $path"
      failures=$((failures + 1))
    fi
  done < <(awk '/^```/ { fence = !fence; next }
                !fence { s = $0; while (match(s, /\]\([^) ]+\)/)) { print FNR ":" substr(s, RSTART + 2, RLENGTH - 3); s = substr(s, RSTART + RLENGTH) } }' "$md")
done
[ "$failures" -eq 0 ] || { echo "FAIL: $failures broken links"; exit 1; }
echo "PASS: the links of $# files hold"
