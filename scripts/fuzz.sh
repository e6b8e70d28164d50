#!/usr/bin/env bash
# Builds the fuzz targets with Debian's clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 60), one after the other.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 600 fuzz_method
#
# Each target starts from its seeds (fuzz/corpus/TARGET, read only) and the
# inputs of earlier findings (fuzz/regressions/TARGET); what it grows is kept
# outside the repository, in $CORVELLA_FUZZ_DIR/corpus/TARGET (default
# ~/.cache/corvella-fuzz), so a later run goes on from there. An input that
# crashes, hangs (-timeout), trips a sanitizer or a target's own check is
# written to $CORVELLA_FUZZ_DIR/findings/ and the script fails. Inputs are
# capped at the size each target declares (kMaxInput in fuzz/TARGET.cpp).
# An input running longer than $CORVELLA_FUZZ_TIMEOUT seconds (default 10)
# counts as a hang; raise it for long runs on a machine busy with builds.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-60}"
shift || true
if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

missing=()
for p in clang libclang-rt-14-dev cmake ninja-build googletest libgtest-dev libsundials-dev libpugixml-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

if (($#)); then
    TARGETS=("$@")
else
    TARGETS=()
    for src in fuzz/fuzz_*.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
fi

# CORVELLA_FUZZ_SANITIZE=0 builds the targets without the sanitizers (into
# build-fuzz-fast): for long runs of fuzz_shown, whose findings are its own
# check that the reopened constants are the shown ones, at two to three
# times the inputs a second. The sanitizer suite covers the same code.
BUILD=build-fuzz
SANITIZE=ON
if [ "${CORVELLA_FUZZ_SANITIZE:-1}" = 0 ]; then
    BUILD=build-fuzz-fast
    SANITIZE=OFF
fi
CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_FUZZ=ON -DCORVELLA_FUZZ_SANITIZE="$SANITIZE" -DCORVELLA_CORE_ONLY=ON \
    -DCORVELLA_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"

WORK="${CORVELLA_FUZZ_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/corvella-fuzz}"
mkdir -p "$WORK/findings" "$WORK/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
summary=()
for t in "${TARGETS[@]}"; do
    max_len=$(sed -n 's/.*kMaxInput = \([0-9]*\);.*/\1/p' "fuzz/$t.cpp" | head -1)
    corpus="$WORK/corpus/$t"
    mkdir -p "$corpus"
    dirs=("$corpus" "fuzz/corpus/$t")
    [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
    args=(-max_total_time="$SECONDS_EACH" -timeout="${CORVELLA_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 -print_final_stats=1
          -artifact_prefix="$WORK/findings/$t-")
    [ -n "$max_len" ] && args+=(-max_len="$max_len")
    [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
    log="$WORK/logs/$t.log"
    echo "== $t: ${SECONDS_EACH}s, inputs up to ${max_len:-?} bytes"
    status=0
    "$BUILD/fuzz/$t" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    if ((status != 0)); then
        failed=1
        grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$log" | head -8 || true
        summary+=("$t: FINDING after ${runs:-?} inputs (log: $log)")
    else
        summary+=("$t: ${runs:-?} inputs in ${SECONDS_EACH}s (${rate:-?}/s), no finding")
    fi
done
echo
printf '%s\n' "${summary[@]}"
exit $failed
