#!/usr/bin/env bash
# Compiles the C and C++ samples of the given Markdown files as they stand,
# against an install of the build, the way a user would build them.
#
#   check_readme_samples.sh host|windows BUILD_DIR WORK_DIR CC CXX OBJDUMP FILE.md...
#
# Each ```c, ```cpp or ```c++ fence follows a marker line that says where
# the sample builds and with which flags, one or more platforms apart:
#   <!-- sample host: -ltirvale_record | windows: -static -ltirvale_record -->
# `any` stands for both platforms with the same flags. The flags are the ones
# a user adds after the source file; the include and library folders of the
# install come first. A -c among them compiles without linking (a sample
# that is a part of a program); pkg-config:NAME stands for what
# `pkg-config --cflags --libs NAME` gives, and a sample whose package is not
# installed is skipped with a line that says so. A fence without a marker, or a marker
# without a fence under it, fails the check, so no sample goes unbuilt. A
# linked Windows program must import no MinGW run-time DLL: without them
# beside it, it would not start.
set -euo pipefail
platform=$1 build=$2 work=$3 cc=$4 cxx=$5 objdump=$6
shift 6
rm -rf "$work"
mkdir -p "$work/samples"
prefix=$work/install
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# One line per sample: file, line, language, and the flags for this platform
# ("-" when the sample is not built here).
awk -v platform="$platform" -v out="$work/samples" '
  function fail(msg) { printf "FAIL: %s:%d: %s\n", FILENAME, FNR, msg; bad = 1 }
  FNR == 1 { marker = ""; inFence = 0 }
  inFence {
    if ($0 ~ /^```/) { inFence = 0; if (src != "") close(src); next }
    if (src != "") print > src
    next
  }
  /^<!-- sample / {
    if (marker != "") fail("a sample marker with no fence under it")
    marker = $0; markerLine = FNR; next
  }
  /^```/ {
    lang = substr($0, 4)
    if (lang == "c" || lang == "cpp" || lang == "c++") {
      if (marker == "" || markerLine != FNR - 1) { fail("a " lang " sample with no marker line right above it"); marker = ""; inFence = 1; src = ""; next }
      spec = marker; sub(/^<!-- sample /, "", spec); sub(/ *-->$/, "", spec)
      flags = "-"
      n = split(spec, parts, / *\| */)
      for (i = 1; i <= n; i++) {
        where = parts[i]; sub(/:.*/, "", where)
        what = parts[i]; if (what ~ /:/) sub(/^[^:]*: */, "", what); else what = ""
        if (where != "host" && where != "windows" && where != "any") fail("unknown platform \"" where "\" in the marker")
        if (where == platform || where == "any") flags = what == "" ? " " : what
      }
      count++
      ext = lang == "c" ? "c" : "cpp"
      base = FILENAME; sub(/.*\//, "", base); sub(/\.md$/, "", base)
      src = out "/" base "-" FNR "." ext
      printf "" > src
      printf "%s\t%s:%d\t%s\t%s\n", src, FILENAME, FNR, ext, flags
      marker = ""; inFence = 1
      next
    }
    if (marker != "") fail("a sample marker above a fence that is not C or C++")
    marker = ""; inFence = 1; src = ""; next
  }
  { if (marker != "") { fail("a sample marker with no fence under it"); marker = "" } }
  END { if (count == 0) { print "FAIL: no samples found"; bad = 1 } exit bad }
' "$@" >"$work/samples.tsv" || { grep FAIL "$work/samples.tsv"; exit 1; }

failures=0 built=0
while IFS=$'\t' read -r src where ext flags; do
  [ "$flags" = "-" ] && { echo "skip $where (not a $platform sample)"; continue; }
  read -r -a words <<<"$flags"
  extra=()
  for word in "${words[@]}"; do
    if [[ $word == pkg-config:* ]]; then
      # What `$(pkg-config --cflags --libs NAME)` gives a user's command line.
      if ! found=$(pkg-config --cflags --libs "${word#pkg-config:}" 2>/dev/null); then
        echo "skip $where (${word#pkg-config:} is not installed)"
        continue 2
      fi
      read -r -a found <<<"$found"
      extra+=("${found[@]}")
    else
      extra+=("$word")
    fi
  done
  compiler=$cxx std=-std=c++17
  [ "$ext" = c ] && compiler=$cc std=-std=c11
  out=${src%.*}
  link=(-L"$prefix/lib")
  if [[ " $flags " == *" -c "* ]]; then
    out=$out.o link=()
  elif [ "$platform" = windows ]; then
    out=$out.exe
  fi
  cmd=("$compiler" "$std" -Wall -Wextra -Werror -I"$prefix/include" "$src" "${link[@]}" "${extra[@]}" -o "$out")
  if ! "${cmd[@]}" >"$out.log" 2>&1; then
    echo "FAIL: $where does not build: ${cmd[*]}"
    sed 's/^/    /' "$out.log"
    failures=$((failures + 1))
    continue
  fi
  if [ "$platform" = windows ] && [ "${out%.exe}" != "$out" ]; then
    runtime=$("$objdump" -p "$out" | awk '/DLL Name:/ {print $3}' | grep -iE '^(libstdc\+\+|libgcc_s|libwinpthread)' || true)
    if [ -n "$runtime" ]; then
      echo "FAIL: $where imports the MinGW run-time ($(echo $runtime)): it would not start without it"
      failures=$((failures + 1))
      continue
    fi
  fi
  echo "ok   $where: ${extra[*]}"
  built=$((built + 1))
done <"$work/samples.tsv"

[ "$failures" -eq 0 ] || { echo "FAIL: $failures of the samples do not build"; exit 1; }
[ "$built" -gt 0 ] || { echo "FAIL: no $platform sample was built"; exit 1; }
echo "PASS: $built samples built"
