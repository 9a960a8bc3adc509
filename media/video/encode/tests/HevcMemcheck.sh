#!/usr/bin/env bash
# The extended encoder's lookahead reads no uninitialised memory at a height
# whose lowres block rows end in a partial one, and the streams of three
# encoders agree: the determinism program under valgrind's memory checker
# (skipped, exit 77, without valgrind). x265's own SIMD kernels and SAO
# leave reports of their own (stack buffers read past what they filled);
# only reports from the lookahead's frames count here.
set -euo pipefail
program="$1"
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 77; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
rc=0
valgrind --tool=memcheck --error-limit=no --num-callers=30 --log-file="$log" \
  "$program" 640 368 10 "frame-threads=1:" || rc=$?
grep -m1 "ERROR SUMMARY" "$log" || true
lookahead="$(awk '/^==[0-9]+== [A-Z]/{rec=$0; next} {rec=rec "\n" $0} /^==[0-9]+== $/{ if (rec ~ /Lookahead|Lowres::init|lowresIntra/) n++; rec="" } END{print n+0}' "$log")"
echo "reports from the lookahead: $lookahead"
if [ "$lookahead" -gt 0 ]; then
  grep -m1 -B2 -A25 "Lookahead\|Lowres::init\|lowresIntra" "$log" || true
  exit 1
fi
if [ "$rc" -ne 0 ]; then echo "the streams differ (exit $rc)"; exit 1; fi
