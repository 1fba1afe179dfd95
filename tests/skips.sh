#!/bin/sh
# skips.sh RESULTS: after ctest, says why each skipped test did not run,
# from ctest's JUnit file: a script's "SKIP: ..." lines, or the message of
# GoogleTest's GTEST_SKIP. In CI (CI=true) a test skipped for a missing
# tool, or without a reason, makes the status 1.
results=$1
[ -f "$results" ] || exit 0
awk -v ci="${CI:-}" '
function unxml(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
  gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
  return s
}
function add(list, s) { return list == "" ? s : list " " s }
/<testcase / {
  match($0, /name="[^"]*"/)
  name = unxml(substr($0, RSTART + 6, RLENGTH - 7))
  skipped = $0 ~ /status="notrun"/
  said = ""; gtest = ""; ingtest = 0; inout = 0
  next
}
/<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
inout {
  line = $0
  if (line ~ /<\/system-out>/) { inout = 0; sub(/<\/system-out>.*/, "", line) }
  line = unxml(line)
  if (line ~ /^SKIP: /) said = add(said, substr(line, 7))
  else if (line ~ /^\[  SKIPPED \]/) ingtest = 0
  else if (ingtest && line != "") gtest = add(gtest, line)
  else if (line ~ /: Skipped$/) ingtest = 1
}
/<\/testcase>/ && skipped {
  why = said != "" ? said : gtest
  if (why == "") why = "no reason given"
  if (!n++) print "Why the skipped tests did not run:"
  print "  " name ": " why
  if (ci == "true" && (why == "no reason given" || why ~ /not installed/)) bad++
}
END {
  if (bad) print "CI: " bad " test(s) skipped for a missing tool or without a reason"
  exit bad ? 1 : 0
}' "$results"
