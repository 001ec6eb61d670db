#!/usr/bin/env bash
# tests/fuzz/run.sh BUILD_DIR [SECONDS]
# Builds the fuzz targets of the import readers with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs each for SECONDS
# (default 20), seeded with the files under seeds/. Without clang++ or its
# fuzzer library the targets are skipped (status 0); a crash or a failed
# invariant fails the run and leaves the input in BUILD_DIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
cxx=${KS_FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found, the fuzz targets are skipped"
  exit 0
fi
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I "$top")
probe="$out/probe.cpp"
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' >"$probe"
if ! "$cxx" "${flags[@]}" "$probe" -o "$out/probe" >/dev/null 2>&1; then
  echo "fuzz: $cxx cannot build with libFuzzer here, the fuzz targets are skipped"
  exit 0
fi
sources=("$top/inventory/model/import_format.cpp" "$top/runtime/frame/numtext.cpp")
status=0
for target in delimited fixed template; do
  exe="$out/fuzz_$target"
  "$cxx" "${flags[@]}" "$top/tests/fuzz/fuzz_$target.cpp" "${sources[@]}" -o "$exe"
  corpus="$out/corpus_$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=0 "$exe" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
          -print_final_stats=0 "$corpus" "$top/tests/fuzz/seeds/$target" >"$out/fuzz_$target.log" 2>&1); then
    echo "fuzz: $target failed; its log is $out/fuzz_$target.log:" >&2
    tail -n 40 "$out/fuzz_$target.log" >&2
    status=1
  fi
done
exit $status
