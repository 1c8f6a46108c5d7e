# Runs one function for each of a list of names, a few at a time, and says how far it has come: a line as each one
# ends, and one a minute while none does, with the number done of the total and about how long the rest will take.
# Ctrl-C or a TERM stops them all and says so; it is an interruption, not a failure of the runs it cut short.
#
#     side_by_side JOBS SECONDS_EACH FUNCTION NAME...
#
# FUNCTION NAME runs one and prints its own lines; its exit status says whether it passed. SECONDS_EACH is how long
# one takes, where that is known (0 where it is not: the average of those that ended stands in for it). The last
# line is "N passed, N failed", and the return status is 1 if any failed.

side_by_side() {
    local jobs=$1 each=$2 run=$3
    shift 3
    local names=("$@") total=$# next=0 ended=0 failed=0 took=0 ticker pid status
    local -A running=() started=()

    set -m # each run in a process group of its own, so that stopping it stops what it started
    trap 'side_by_side_stop' INT TERM
    side_by_side_stop() {
        trap - INT TERM
        local group
        for group in "${!running[@]}" "$ticker"; do kill -TERM -- "-$group" 2>/dev/null; done
        wait 2>/dev/null
        printf '\nInterrupted: %d of %d done, %d failed; %d stopped before the end\n' \
            "$ended" "$total" "$failed" "${#running[@]}"
        exit 130
    }

    side_by_side_left() {
        local per=$each owed=0 name
        ((per > 0)) || { ((ended > 0)) && per=$((took / ended)); }
        ((per > 0)) || { echo "time left not yet known"; return; }
        for name in "${running[@]}"; do
            local gone=$((SECONDS - started[$name]))
            ((gone < per)) && owed=$((owed + per - gone))
        done
        owed=$(((owed + (total - next) * per + jobs - 1) / jobs))
        printf 'about %d min %02d s left\n' $((owed / 60)) $((owed % 60))
    }

    echo "$total to run, $jobs at a time"
    sleep 60 &
    ticker=$!
    while ((ended < total)); do
        while ((${#running[@]} < jobs && next < total)); do
            "$run" "${names[next]}" &
            running[$!]=${names[next]}
            started[${names[next]}]=$SECONDS
            next=$((next + 1))
        done
        status=0
        wait -n -p pid "${!running[@]}" "$ticker" || status=$?
        if [[ $pid == "$ticker" ]]; then
            printf '... %d of %d done, %d running, %s' "$ended" "$total" "${#running[@]}" "$(side_by_side_left)"
            echo
            sleep 60 &
            ticker=$!
            continue
        fi
        local name=${running[$pid]}
        unset "running[$pid]"
        ended=$((ended + 1))
        took=$((took + SECONDS - started[$name]))
        ((status == 0)) || failed=$((failed + 1))
        printf '[%d/%d] %s %s in %d s; %s\n' "$ended" "$total" "$name" \
            "$( ((status == 0)) && echo passed || echo FAILED)" $((SECONDS - started[$name])) "$(side_by_side_left)"
    done
    kill -TERM -- "-$ticker" 2>/dev/null
    wait 2>/dev/null
    trap - INT TERM
    echo "$((total - failed)) passed, $failed failed"
    ((failed == 0))
}
