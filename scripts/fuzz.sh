#!/bin/sh
# Runs every libFuzzer target of tests/fuzz side by side for a given time.
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Each target works on a corpus of its own under OUT/fuzz-corpus, seeded
# from the checked-in corpus, so what it learns stays out of the source tree;
# inputs that crash, leak or time out go to OUT/fuzz-findings/TARGET, logs to
# OUT/fuzz-TARGET.log. OUT is FUZZ_OUT, or BUILD_DIR when it is not set.
# FUZZ_JOBS (default 1) workers per target;
# FUZZ_TIMEOUT (default 1) seconds per input before it counts as a hang.
# Exits non-zero when any target saved a finding.
set -eu

build=$1
seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-$(cd "$build/tests/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
out=${FUZZ_OUT:-$build}
jobs=${FUZZ_JOBS:-1}
timeout=${FUZZ_TIMEOUT:-1}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/leaks/lsan.supp:print_suppressions=0}

pids=""
for t in $targets; do
    corpus=$out/fuzz-corpus/$t
    findings=$out/fuzz-findings/$t
    mkdir -p "$corpus" "$findings"
    cp -n "$src/tests/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    # Fork mode keeps searching after a finding; every finding is kept.
    "$build/tests/fuzz/fuzz_$t" "$corpus" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 \
        -ignore_ooms=1 -timeout="$timeout" -rss_limit_mb=2048 -max_total_time="$seconds" \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$out/fuzz-$t.log" 2>&1 &
    pids="$pids $!"
    echo "fuzz: $t for ${seconds}s, log $out/fuzz-$t.log"
done
for p in $pids; do
    wait "$p" || true
done

status=0
for t in $targets; do
    # The last status line: executions, coverage, features, corpus.
    line=$(grep -E '^#[0-9]+' "$out/fuzz-$t.log" | tail -n 1 || true)
    found=$(find "$out/fuzz-findings/$t" -type f | wc -l)
    echo "fuzz: $t: $line; findings: $found"
    [ "$found" -eq 0 ] || status=1
done
exit $status
