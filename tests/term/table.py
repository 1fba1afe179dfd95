#!/usr/bin/env python3
"""table.py RESULTS.xml: the terminal cases of a ctest JUnit file as a table,
one recording a row, one way a column, each cell "ok" or the checks that
failed: text (a byte -a may not write), answers, lines (not the terminal's),
live-lines (the live check), timing (a line not out within 100 ms), words
(a screen's word missing). Then the counts per way.

    ctest -R Term --output-junit "$PWD/term.xml"; tests/term/table.py term.xml"""
import collections
import sys
import xml.etree.ElementTree as ET

CHECKS = [("text", "textfault"), ("answers", "the answers the client"), ("lines", "joined(got)"),
          ("live-lines", "replaced(got"), ("timing", "ms after its last byte"),
          ("timing", "never the output"), ("words", "the word ")]
WAYS = ["whole", "reads", "bytes", "live"]

res = {}
for tc in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if "AsTheTerminalShows" not in tc.get("name"):
        continue
    out = "".join(x.text or "" for x in tc.iter("system-out"))
    failed = []
    for name, mark in CHECKS:
        if mark in out and name not in failed:
            failed.append(name)
    if tc.get("status") not in ("run", "notrun") and not failed:
        failed.append(tc.get("status"))
    if tc.get("status") == "notrun":
        failed.append("skipped")
    res[tc.get("name").split("/")[-1]] = failed
count = collections.Counter()
for rec in sorted(set(n.rsplit("_", 1)[0] for n in res)):
    row = []
    for w in WAYS:
        f = res.get(rec + "_" + w, ["missing"])
        count[w, not f] += 1
        row.append(",".join(f) or "ok")
    print("%-16s %s" % (rec, " | ".join("%-18s" % c for c in row)))
for w in WAYS:
    print("%-6s %d pass, %d fail" % (w, count[w, True], count[w, False]))
