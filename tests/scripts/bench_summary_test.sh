#!/usr/bin/env bash
# The benchmark summary (scripts/bench-summary.awk) on small fixtures of benchmark output: every goal
# reads a line, a goal whose benchmark printed nothing or whose figure is missing reads NOT MET with
# the reason, and only then the summary fails.
# Argument: the summary's awk program.
set -euo pipefail
summary_awk=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run's output: every benchmark the summary has goals for, each goal met.
write_outputs() {
  cat > "$work/listing.txt" <<'EOF'
BM_ListCardSeries/2/98/iterations:1   812 ms   640 ms   1 accesses_per_segment=1.2 calls_per_segment=1.5 event_check_accesses_per_entry=0.1 floor_s_20=1.1 listing_MB=12.5 model_s_20=2.2 model_s_90=1.3 model_to_goal_20=0.8 model_to_goal_90=0.7 model_to_least_20=1.2 model_to_least_90=1.1 peak_rss_MB=40 ring_least_s_20=0.2 ring_s_20=0.3
EOF
  cat > "$work/decode.txt" <<'EOF'
TwoCamerasVsPlain/0/min_time:2.000/manual_time   310 ms   300 ms   7 peak_rss_mb=120 ratio_cpu=1.02 ratio_wall=1.1
BackVsForwardStep/5/1/0/min_time:2.000/manual_time   40 ms   39 ms   50 ratio_wall=1.5 ratio_cpu=1.4
BackVsForwardStep/30/2/7/min_time:2.000/manual_time   80 ms   79 ms   25 peak_rss_mb=300 ratio_wall=3.1
EOF
  cat > "$work/channel.txt" <<'EOF'
BM_ChannelPictureVsPlainDecode/min_time:2.000/manual_time   90 ms   180 ms   22 coders=4 floor_cpu=1.05 ratio_cpu=2.1 ratio_wall=0.9 threaded_floor_cpu=1.01 threaded_floor_wall=1.2
EOF
  cat > "$work/cache.txt" <<'EOF'
BM_SegmentCacheVsOneRead/1024/min_time:1.000/manual_time   812 us   805 us   1722 floor_sectors=1.05 ratio=1.21k ratio_sectors=0.98
EOF
  cat > "$work/transport.txt" <<'EOF'
Transport/640x480/cam2/fwd_x16/iterations:1/manual_time   3 s   2 s   1 frames=300 ratio=0.99
Transport/1280x720/cam2/fwd_x16/iterations:1/manual_time   3 s   2 s   1 cpu_ratio=1.2 cpu_ratio_straight=0.8 paint_ratio=1.1 pictures_ratio=1.0 ratio=1
EOF
  cat > "$work/viewer.txt" <<'EOF'
ViewerCost/PlayCpu/640x480/offline/iterations:1   9 s   1 s   1 ratio_cpu=1.1 ratio_max=1.15 ratio_min=1.05 viewer_cpu_ms_per_frame=2.5
ViewerCost/StartUp/offline/iterations:1   2 s   1 s   1 idle_peak_mb=95 idle_pss_mb=60 processes=1 ratio_cpu=1.3 ratio_wall=1.4
EOF
  : > "$work/statuses.txt"
}

summarize() { # writes $work/summary.txt, sets $status
  status=0
  awk -v statuses="$work/statuses.txt" -f "$summary_awk" "$work"/{listing,decode,channel,cache,transport,viewer}.txt \
    "$work/statuses.txt" > "$work/summary.txt" || status=$?
}

failures=0
fail() {
  echo "FAILED ($case): $*" >&2
  sed 's/^/  | /' "$work/summary.txt" >&2
  failures=$((failures + 1))
}
# The lines that read NOT MET, with the padding squeezed to one space.
not_met() {
  grep 'NOT MET' "$work/summary.txt" | tr -s ' ' || true
}
expect() { # expected exit status, then the expected NOT MET lines (none: every goal met)
  local want=$1
  shift
  [ "$status" = "$want" ] || fail "exit status $status, expected $want"
  local expected=""
  [ $# -gt 0 ] && expected=$(printf '%s\n' "$@")
  [ "$(not_met)" = "$expected" ] || fail "NOT MET lines differ: got
$(not_met)"
}

case="all goals present"
write_outputs
summarize
expect 0
# Every goal has its line, each met (the rate goal on both transport lines).
[ "$(grep -c ' met$' "$work/summary.txt")" = 16 ] || fail "not every goal reads met"

case="a benchmark gave no line"
write_outputs
: > "$work/cache.txt"
grep -v '^Transport/1280x720' "$work/transport.txt" > "$work/t" && mv "$work/t" "$work/transport.txt"
summarize
expect 1 \
  "BM_SegmentCacheVsOneRead cache load / one read - >= 0.9 NOT MET (no result)" \
  "BM_SegmentCacheVsOneRead cache load + every sector / one read - >= 0.9 NOT MET (no result)" \
  "Transport/1280x720/cam2/ CPU/painted / plain paced - <= 1.3 NOT MET (no result)"

case="a figure is missing"
write_outputs
sed -i 's/ floor_cpu=1.05//' "$work/channel.txt"
summarize
expect 1 "BM_ChannelPictureVsPlainDecode CPU / floor (one-thread decode + JPEG encode) - <= 1.1 NOT MET (no counter floor_cpu)"

case="a goal is not met"
write_outputs
sed -i 's/ratio_wall=1.5/ratio_wall=2.5/' "$work/decode.txt"
summarize
expect 0 "BackVsForwardStep/5/1/0 back / forward step 2.500 <= 2 NOT MET"

case="a benchmark ended with an error, a program before its goals"
write_outputs
echo "TwoCamerasVsPlain/0/min_time:2.000/manual_time   ERROR OCCURRED: 'no decoder'" > "$work/decode.txt"
: > "$work/viewer.txt"
echo "exit viewer_cost_bench 134" > "$work/statuses.txt"
summarize
expect 1 \
  "TwoCamerasVsPlain/0 decode CPU ratio - >= 0.9 NOT MET (the benchmark failed: no decoder)" \
  "viewer_cost_bench - NOT MET (ended with status 134: the benchmarks it had not reached have no lines)" \
  "BackVsForwardStep/*/1/ back / forward step - <= 2 NOT MET (no result)" \
  "ViewerCost/PlayCpu/640x480/offline CPU/painted / plain player - <= 1.2 NOT MET (no result)" \
  "ViewerCost/StartUp/offline shown / plain window - <= 1.5 NOT MET (no result)" \
  "ViewerCost/StartUp/offline idle peak RSS MB, processes summed - <= 100 NOT MET (no result)"

[ "$failures" = 0 ] || exit 1
echo "bench summary: every case passed"
