#!/usr/bin/env bash
# The extended encoder reads no uninitialised memory and writes nothing out
# of bounds, at a height whose lowres block rows end in a partial one, and
# the streams of three encoders agree: the determinism program under
# valgrind's memory checker (skipped, exit 77, without valgrind).
#
# The encode runs with x265's assembly off (asm=0): its SIMD kernels read
# whole vectors of stack buffers they filled only in part, which the checker
# cannot tell from a fault, and what is computed from those lanes then shows
# as reports in the C code after them, ours included. With the C kernels
# every report is a real one: any report with a frame in the program (our
# code, x265's, linked into it) fails the test; one wholly inside a system
# library does not. The three options that read what the rows of a picture
# share are left out (the two reading its skip distortion model, and the
# GLFS skip test's share counted over the whole picture so far): under the
# checker, which runs the rows' threads by turns, what they read follows how
# far each row has come and the three streams differ by design (the address
# sanitizer's runs of the encoder tests check their memory).
set -euo pipefail
program="$1"
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 77; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
rc=0
valgrind --tool=memcheck --error-limit=no --num-callers=30 --log-file="$log" \
  "$program" 640 368 10 "frame-threads=1:asm=0:zqFastSkipInter=0:zqFastMDSkipMerge=0:zqEnableGLFSfastSkip=0:" || rc=$?
grep -m1 "ERROR SUMMARY" "$log" || true
# A report starts with "==pid== <Kind>" and ends at the bare "==pid==" line;
# its frames are the "at"/"by" lines. A frame outside the program reads
# "(in /usr/lib/...)" or "(in /lib/...)".
ours="$(awk '
  /^==[0-9]+== [A-Z]/ { inrec = 1; mine = 0; next }
  inrec && /^==[0-9]+==    (at|by) 0x/ { if ($0 !~ /\(in \/(usr\/)?lib/) mine = 1; next }
  inrec && /^==[0-9]+== $/ { if (mine) n++; inrec = 0; next }
  END { print n + 0 }' "$log")"
echo "reports in the program's code: $ours"
if [ "$ours" -gt 0 ]; then
  awk '/^==[0-9]+== [A-Z]/{p=1} p{print} /^==[0-9]+== $/{if(p && ++k>=3) exit; p=0}' "$log" || true
  exit 1
fi
if [ "$rc" -ne 0 ]; then echo "the streams differ (exit $rc)"; exit 1; fi
