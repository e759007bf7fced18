# Sourced by ./test and scripts/install-deps: times the phases of a long run
# and prints them as a table at its end, so that a slow first run shows where
# its time went. Phases are appended to the file named by ZEL_PHASE_FILE
# (shared with the scripts a run calls); without it nothing is recorded.

# timed NAME COMMAND...: runs COMMAND, records how long it took under NAME,
# and returns its status.
timed() {
    local name=$1
    shift
    local start=$EPOCHREALTIME status=0
    "$@" || status=$?
    phase_record "$name" "$start"
    return "$status"
}

# phase_record NAME START: records the time since START (an EPOCHREALTIME).
phase_record() {
    [[ -n ${ZEL_PHASE_FILE:-} ]] || return 0
    local start=${2/./} now=${EPOCHREALTIME/./}
    printf '%s\t%d\n' "$1" $(((now - start) / 1000)) >>"$ZEL_PHASE_FILE"
}

# phase_table: the recorded phases, their durations and the total.
phase_table() {
    [[ -s ${ZEL_PHASE_FILE:-} ]] || return 0
    awk -F'\t' '
        { name[NR] = $1; ms[NR] = $2; total += $2 }
        END {
            print "== time taken"
            for (i = 1; i <= NR; ++i) printf "  %-44s %7.1f s\n", name[i], ms[i] / 1000
            printf "  %-44s %7.1f s (%d min %02d s)\n", "total", total / 1000, int(total / 60000), int(total / 1000) % 60
        }' "$ZEL_PHASE_FILE"
}
