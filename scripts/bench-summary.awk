# The summary of scripts/bench: one line per figure: benchmark, counter, value, goal and whether it
# is met. Run as
#   awk -v statuses=STATUSES -f bench-summary.awk OUTPUT... STATUSES
# on the benchmark programs' output and the file of those that ended with an error ("exit PROGRAM
# STATUS" a line). Counters print with k/M/G suffixes. A figure that is missing is no figure met: a
# goal line without its counter, and every goal line of a benchmark that ended with an error, reads
# NOT MET with the reason.
function num(v) {
  if (v ~ /k$/) return substr(v, 1, length(v) - 1) * 1e3
  if (v ~ /M$/) return substr(v, 1, length(v) - 1) * 1e6
  if (v ~ /G$/) return substr(v, 1, length(v) - 1) * 1e9
  return v + 0
}
# One figure: the counter `key` of the benchmark at hand, against its goal when op is set.
function check(label, key, op, goal) {
  if (failed != "") {
    # The benchmark ended with an error: its goals are not met, its other figures are not there.
    if (op != "")
      printf "%-80s %10s  %s %-6s NOT MET (the benchmark failed: %s)\n", label, "-", op, goal, failed
    return
  }
  if (!(key in c)) {
    printf "%-80s %10s  %s %-6s %s(no counter %s)\n", label, "-", op, goal, op == "" ? "" : "NOT MET ", key
    return
  }
  value = c[key]
  met = (op == "<=") ? value <= goal : (op == ">=" ? value >= goal : 1)
  printf "%-80s %10.3f  %s %-6s %s\n", label, value, op, goal, op == "" ? "" : (met ? "met" : "NOT MET")
}
# A program that ended with an error.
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
      check(name " modelled s, " bw " MB/s", "model_s_" bw, "", "")
      check(name " modelled / (3 x floor + ring searches), " bw " MB/s", "model_to_goal_" bw, "<=", 1)
      check(name " modelled / least of the same walk, " bw " MB/s", "model_to_least_" bw, "<=", 1.5)
    }
    check(name " floor s, 20 MB/s", "floor_s_20", "", "")
    check(name " ring searches s, 20 MB/s", "ring_s_20", "<=", 0.6)
    check(name " ring searches least s, 20 MB/s", "ring_least_s_20", "", "")
    check(name " read calls per segment", "calls_per_segment", "", "")
    check(name " reads not continuing the one before, per segment", "accesses_per_segment", "", "")
    check(name " event check: same, per entry", "event_check_accesses_per_entry", "", "")
    check(name " listing MB read", "listing_MB", "", "")
    check(name " peak RSS MB", "peak_rss_MB", "", "")
  } else if (name ~ /^TwoCamerasVsPlain/) {
    check(name " decode CPU ratio", "ratio_cpu", ">=", 0.9)
    check(name " peak RSS MB", "peak_rss_mb", "", "")
  } else if (name ~ /^BackVsForwardStep\/[0-9]+\/1\//) {
    check(name " back / forward step", "ratio_wall", "<=", 2)
  } else if (name ~ /^BackVsForwardStep/) {
    check(name " back / forward step (two cameras)", "ratio_wall", "", "")
    check(name " peak RSS MB", "peak_rss_mb", "", "")
  } else if (name ~ /^BM_ChannelPictureVsPlainDecode/) {
    # CPU (every thread) against the least work: a one-thread decode plus a JPEG encode at the same
    # quantiser, with a tenth for the hand-over itself. Wall time against the same floor laid out
    # on the threads of the hand-over (one decoding, up to four coding), and the CPU of that layout.
    check(name " wall / plain decode", "ratio_wall", "", "")
    check(name " CPU / plain decode", "ratio_cpu", "", "")
    check(name " CPU / floor (one-thread decode + JPEG encode)", "floor_cpu", "<=", 1.1)
    check(name " wall / floor on the same threads", "threaded_floor_wall", "", "")
    check(name " floor on the same threads: CPU / floor", "threaded_floor_cpu", "", "")
  } else if (name ~ /^BM_SegmentCacheVsOneRead/) {
    check(name " cache load / one read", "ratio", ">=", 0.9)
    check(name " cache load + every sector / one read", "ratio_sectors", ">=", 0.9)
    check(name " floor: load + bare copy of every sector", "floor_sectors", "", "")
  } else if (name ~ /^Transport/) {
    check(name " rate / nominal", "ratio", ">=", 0.98)
    # CPU per painted frame of the whole viewer, painting included, against a plain program that
    # decodes, converts and paints the same key frames at the same pace (the goal is for two 720p
    # cameras) and as fast as it goes; then the two sides of the viewer against those of the plain
    # program.
    goal = name ~ /1280x720\/cam2/
    if (goal || "cpu_ratio" in c) {
      check(name " CPU/painted / plain paced", "cpu_ratio", goal ? "<=" : "", goal ? 1.3 : "")
      check(name " CPU/painted / plain straight", "cpu_ratio_straight", "", "")
      check(name " pictures CPU / plain decode+convert", "pictures_ratio", "", "")
      check(name " UI CPU / plain paint", "paint_ratio", "", "")
    }
  } else if (name ~ /^ViewerCost\/(PlayCpu|StartUp)/) {
    # Offline (no map) against the goals; online (the map made, the web engine loaded) beside
    # them without a goal: the plain programs make no map. The figures of the viewer are those of
    # its whole process tree. Online the map follows a position that moves once a second and one
    # that stands still; the draws of the map a second tell whether it is drawn again for the place it
    # shows.
    offline = name ~ /\/offline$/
    if (name ~ /PlayCpu/) {
      check(name " CPU/painted / plain player", "ratio_cpu", offline ? "<=" : "", offline ? 1.2 : "")
      check(name " CPU ratio, lowest run", "ratio_min", "", "")
      check(name " CPU ratio, highest run", "ratio_max", "", "")
      check(name " viewer CPU ms/painted", "viewer_cpu_ms_per_frame", "", "")
      if (!offline) {
        check(name " web engine helpers CPU ms/painted", "helpers_cpu_ms_per_frame", "", "")
        check(name " map draws a second", "map_redraws_per_s", "", "")
      }
    } else {
      check(name " shown / plain window", "ratio_wall", offline ? "<=" : "", offline ? 1.5 : "")
      check(name " CPU / plain window", "ratio_cpu", "", "")
      check(name " idle peak RSS MB, processes summed", "idle_peak_mb", offline ? "<=" : "", offline ? 100 : "")
      check(name " idle PSS MB", "idle_pss_mb", "", "")
      check(name " processes", "processes", "", "")
    }
  } else if (name ~ /^ViewerCost\/TwoCameras/) {
    check(name " RSS MB, shown", "viewer_shown_mb", "", "")
    check(name " RSS MB, loaded", "viewer_loaded_mb", "", "")
    check(name " peak RSS MB", "viewer_peak_mb", "", "")
    check(name " plain decoder peak MB", "plain_peak_mb", "", "")
    check(name " peak / plain decoder", "ratio", "", "")
  }
}
