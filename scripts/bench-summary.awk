# The summary of scripts/bench: one line per figure, with its benchmark, counter, value, goal and
# whether it is met. Run as
#   awk -v statuses=STATUSES -f bench-summary.awk OUTPUT... STATUSES
# on the benchmark programs' output and the file of those that ended with an error ("exit PROGRAM
# STATUS" a line). Counters print with k/M/G suffixes.
# A goal without its figure is not met, and is a failed measurement: a goal line without its
# counter, every goal line of a benchmark that ended with an error and every goal no benchmark
# gave a line for read NOT MET with the reason, and the program then exits with status 1.

# Every goal: the benchmarks it is measured on (their names match the pattern), its figure and the
# goal. The checks below take a figure's goal from here (so no two goals share a figure's label),
# and a goal no line reached is told at the end.
BEGIN {
  goal("^BM_ListCardSeries", " modelled / (3 x floor + ring searches), 20 MB/s", "<=", 1)
  goal("^BM_ListCardSeries", " modelled / least of the same walk, 20 MB/s", "<=", 1.5)
  goal("^BM_ListCardSeries", " modelled / (3 x floor + ring searches), 90 MB/s", "<=", 1)
  goal("^BM_ListCardSeries", " modelled / least of the same walk, 90 MB/s", "<=", 1.5)
  goal("^BM_ListCardSeries", " ring searches s, 20 MB/s", "<=", 0.6)
  goal("^TwoCamerasVsPlain", " decode CPU ratio", ">=", 0.9)
  goal("^BackVsForwardStep/[0-9]+/1/", " back / forward step", "<=", 2)
  goal("^BM_ChannelPictureVsPlainDecode", " CPU / floor (one-thread decode + JPEG encode)", "<=", 1.1)
  goal("^BM_SegmentCacheVsOneRead", " cache load / one read", ">=", 0.9)
  goal("^BM_SegmentCacheVsOneRead", " cache load + every sector / one read", ">=", 0.9)
  goal("^Transport/", " rate / nominal", ">=", 0.98)
  # The goal is for two 720p cameras.
  goal("^Transport/1280x720/cam2/", " CPU/painted / plain paced", "<=", 1.3)
  # Offline (no map) only: the plain programs make no map.
  goal("^ViewerCost/PlayCpu/640x480/offline$", " CPU/painted / plain player", "<=", 1.2)
  goal("^ViewerCost/StartUp/offline$", " shown / plain window", "<=", 1.5)
  goal("^ViewerCost/StartUp/offline$", " idle peak RSS MB, processes summed", "<=", 100)
}
function goal(pattern, figure, op, value) {
  goals[++ngoals] = figure
  goal_pattern[figure] = pattern
  goal_op[figure] = op
  goal_value[figure] = value
}
# Whether the figure has a goal on the benchmark at hand.
function has_goal(figure) {
  return figure in goal_pattern && name ~ goal_pattern[figure]
}
function num(v) {
  if (v ~ /k$/) return substr(v, 1, length(v) - 1) * 1e3
  if (v ~ /M$/) return substr(v, 1, length(v) - 1) * 1e6
  if (v ~ /G$/) return substr(v, 1, length(v) - 1) * 1e9
  return v + 0
}
# One figure of the benchmark at hand: its counter `key`, against its goal when it has one.
function check(figure, key,    label, op, goal_at, value, met) {
  label = name figure
  op = ""
  goal_at = ""
  if (has_goal(figure)) {
    op = goal_op[figure]
    goal_at = goal_value[figure]
    reached[figure] = 1
  }
  if (failed != "") {
    # The benchmark ended with an error: its goals are not met, its other figures are not there.
    if (op != "") {
      printf "%-80s %10s  %s %-6s NOT MET (the benchmark failed: %s)\n", label, "-", op, goal_at, failed
      unmeasured++
    }
    return
  }
  if (!(key in c)) {
    printf "%-80s %10s  %s %-6s %s(no counter %s)\n", label, "-", op, goal_at, op == "" ? "" : "NOT MET ", key
    if (op != "") unmeasured++
    return
  }
  value = c[key]
  met = (op == "<=") ? value <= goal_at : (op == ">=" ? value >= goal_at : 1)
  printf "%-80s %10.3f  %s %-6s %s\n", label, value, op, goal_at, op == "" ? "" : (met ? "met" : "NOT MET")
}
# A program that ended with an error (the goals of the benchmarks it had not reached are told at
# the end).
FILENAME == statuses {
  printf "%-80s %10s  NOT MET (ended with status %s: the benchmarks it had not reached have no lines)\n", $2, "-", $3
  next
}
/^(BM_|TwoCameras|BackVs|Transport|ViewerCost)/ {
  name = $1; sub(/\/(min_time|iterations).*$/, "", name)
  delete c
  failed = ""
  if (match($0, /ERROR OCCURRED: /)) {
    failed = substr($0, RSTART + RLENGTH)
    gsub(/^\047|\047[ \t]*$/, "", failed)
    if (failed == "") failed = "no message"
    printf "%-80s %10s  failed: %s\n", name, "-", failed
  }
  for (i = 2; i <= NF && failed == ""; i++) if ($i ~ /^[A-Za-z_][A-Za-z0-9_]*=/ && split($i, kv, "=") == 2) c[kv[1]] = num(kv[2])
  if (name ~ /^BM_ListCardSeries/) {
    # Modelled on a real SD card from the reads asked for: 1 ms per read that does not continue the
    # one before, plus the bytes at 20 and at 90 MB/s. The floor is one read at every listed
    # segment; the least reads the sectors of the same walk once each, in the fewest worthwhile reads.
    for (i = 1; i <= 2; i++) {
      bw = i == 1 ? 20 : 90
      check(" modelled s, " bw " MB/s", "model_s_" bw)
      check(" modelled / (3 x floor + ring searches), " bw " MB/s", "model_to_goal_" bw)
      check(" modelled / least of the same walk, " bw " MB/s", "model_to_least_" bw)
    }
    check(" floor s, 20 MB/s", "floor_s_20")
    check(" ring searches s, 20 MB/s", "ring_s_20")
    check(" ring searches least s, 20 MB/s", "ring_least_s_20")
    check(" read calls per segment", "calls_per_segment")
    check(" reads not continuing the one before, per segment", "accesses_per_segment")
    check(" event check: same, per entry", "event_check_accesses_per_entry")
    check(" listing MB read", "listing_MB")
    check(" peak RSS MB", "peak_rss_MB")
  } else if (name ~ /^TwoCamerasVsPlain/) {
    check(" decode CPU ratio", "ratio_cpu")
    check(" peak RSS MB", "peak_rss_mb")
  } else if (name ~ /^BackVsForwardStep/) {
    # One camera against the goal; two cameras beside it.
    if (has_goal(" back / forward step")) {
      check(" back / forward step", "ratio_wall")
    } else {
      check(" back / forward step (two cameras)", "ratio_wall")
      check(" peak RSS MB", "peak_rss_mb")
    }
  } else if (name ~ /^BM_ChannelPictureVsPlainDecode/) {
    # CPU (every thread) against the least work: a one-thread decode plus a JPEG encode at the same
    # quantiser, with a tenth for the hand-over itself. Wall time against the same floor laid out
    # on the threads of the hand-over (one decoding, up to four coding), and the CPU of that layout.
    check(" wall / plain decode", "ratio_wall")
    check(" CPU / plain decode", "ratio_cpu")
    check(" CPU / floor (one-thread decode + JPEG encode)", "floor_cpu")
    check(" wall / floor on the same threads", "threaded_floor_wall")
    check(" floor on the same threads: CPU / floor", "threaded_floor_cpu")
  } else if (name ~ /^BM_SegmentCacheVsOneRead/) {
    check(" cache load / one read", "ratio")
    check(" cache load + every sector / one read", "ratio_sectors")
    check(" floor: load + bare copy of every sector", "floor_sectors")
  } else if (name ~ /^Transport/) {
    check(" rate / nominal", "ratio")
    # CPU per painted frame of the whole viewer, painting included, against a plain program that
    # decodes, converts and paints the same key frames at the same pace and as fast as it goes;
    # then the two sides of the viewer against those of the plain program.
    if (has_goal(" CPU/painted / plain paced") || "cpu_ratio" in c) {
      check(" CPU/painted / plain paced", "cpu_ratio")
      check(" CPU/painted / plain straight", "cpu_ratio_straight")
      check(" pictures CPU / plain decode+convert", "pictures_ratio")
      check(" UI CPU / plain paint", "paint_ratio")
    }
  } else if (name ~ /^ViewerCost\/(PlayCpu|StartUp)/) {
    # Offline (no map) against the goals; online (the map made, the web engine loaded) beside
    # them without a goal. The figures of the viewer are those of its whole process tree. Online
    # the map follows a position that moves once a second and one that stands still; the draws of
    # the map a second tell whether it is drawn again for the place it shows.
    if (name ~ /PlayCpu/) {
      check(" CPU/painted / plain player", "ratio_cpu")
      check(" CPU ratio, lowest run", "ratio_min")
      check(" CPU ratio, highest run", "ratio_max")
      check(" viewer CPU ms/painted", "viewer_cpu_ms_per_frame")
      if (name !~ /\/offline$/) {
        check(" web engine helpers CPU ms/painted", "helpers_cpu_ms_per_frame")
        check(" map draws a second", "map_redraws_per_s")
      }
    } else {
      check(" shown / plain window", "ratio_wall")
      check(" CPU / plain window", "ratio_cpu")
      check(" idle peak RSS MB, processes summed", "idle_peak_mb")
      check(" idle PSS MB", "idle_pss_mb")
      check(" processes", "processes")
    }
  } else if (name ~ /^ViewerCost\/TwoCameras/) {
    check(" RSS MB, shown", "viewer_shown_mb")
    check(" RSS MB, loaded", "viewer_loaded_mb")
    check(" peak RSS MB", "viewer_peak_mb")
    check(" plain decoder peak MB", "plain_peak_mb")
    check(" peak / plain decoder", "ratio")
  }
}
# A goal that no benchmark line reached (its benchmark renamed, filtered out or not reached by a
# program that ended early), named by the pattern of its benchmarks.
END {
  for (g = 1; g <= ngoals; g++) {
    figure = goals[g]
    if (figure in reached)
      continue
    label = goal_pattern[figure]
    sub(/^\^/, "", label)
    sub(/\$$/, "", label)
    gsub(/\[0-9\]\+/, "*", label)
    printf "%-80s %10s  %s %-6s NOT MET (no result)\n", label figure, "-", goal_op[figure], goal_value[figure]
    unmeasured++
  }
  exit unmeasured > 0 ? 1 : 0
}
