#!/usr/bin/env bash
# scripts/fuzz as a developer runs it, a few seconds at a time: the targets
# it knows are exactly the ones the build defines (each with its seed
# corpus), it runs two of them and a slow one, and its status says how
# they went: 0 when none failed, 1 when one did (here one that runs out of
# its memory limit at once), 2 for a target it does not know.
#
#   fuzz_script_test.sh <a native build's fuzz-targets.txt>
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
defined=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

listed=$("$root/scripts/fuzz" --list) || fail "scripts/fuzz --list ended with status $?"
diff <(awk '{print $1}' <<<"$listed") <(awk '{print $1}' "$defined") ||
  fail "scripts/fuzz --list is not the build's list of fuzz targets"
diff <(cd "$root/tests/corpus" && ls -d ./*_fuzzer | cut -c3-) <(awk '{print $1}' "$defined") ||
  fail "a fuzz target without a seed corpus, or a corpus without a target"
for target in voice_file_fuzzer ambrel_api_fuzzer; do
  grep -q "^$target (slow" <<<"$listed" || fail "$target is not marked slow: $listed"
done

out=$("$root/scripts/fuzz" --seconds 2 --parallel 2 --work "$work" dwellin_descriptor_fuzzer drive_settings_fuzzer)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "two targets that did not fail gave status $status"
[ "$(grep -cE '^[a-z_]+: [1-9][0-9]* runs, no failure$' <<<"$out")" -eq 2 ] || fail "not two runs that passed"

# A slow target runs first from the build without sanitizers, then under
# them from what that run found: it replays that first, and then still
# fuzzes, however long the replay took. Its second replay may take a few
# seconds longer than the first on a busy machine: the seconds given leave
# room for that.
out=$("$root/scripts/fuzz" --seconds 5 --work "$work" voice_block_fuzzer)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "a slow target that did not fail gave status $status"
grep -qE '^voice_block_fuzzer-fast: [1-9][0-9]* runs, no failure$' <<<"$out" || fail "no run without sanitizers"
grep -qE '^voice_block_fuzzer: [1-9][0-9]* runs, no failure$' <<<"$out" || fail "no run under the sanitizers"
replayed=$(grep -m1 -oE '^#[0-9]+[[:space:]]+INITED' "$work/voice_block_fuzzer-replay.log" | grep -oE '[0-9]+')
inited=$(grep -m1 -oE '^#[0-9]+[[:space:]]+INITED' "$work/voice_block_fuzzer.log" | grep -oE '[0-9]+')
units=$(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$work/voice_block_fuzzer.log" | cut -d' ' -f2)
[ -n "$replayed" ] || fail "the sanitizer run did not replay the corpus first"
[ -n "$inited" ] && [ -n "$units" ] && [ "$units" -gt "$inited" ] ||
  fail "the sanitizer run only replayed its corpus (${units:-no} runs, ${inited:-none} at its start)"

out=$("$root/scripts/fuzz" --seconds 10 --work "$work" drive_settings_fuzzer -- -rss_limit_mb=1)
status=$?
echo "$out"
[ $status -eq 1 ] || fail "a target that failed gave status $status"
grep -q '^drive_settings_fuzzer: FAILED (libFuzzer: out-of-memory' <<<"$out" || fail "the failure is not named"

"$root/scripts/fuzz" --work "$work" no_such_fuzzer
status=$?
[ $status -eq 2 ] || fail "an unknown target gave status $status"
echo "scripts/fuzz: targets, runs and status as expected"
