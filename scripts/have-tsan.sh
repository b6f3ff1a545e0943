#!/bin/sh
# Succeeds when the C++ compiler CMake will use (CXX, else c++) builds and
# runs a ThreadSanitizer program: make test runs the TSan suite only then.
set -eu
cxx=${CXX:-c++}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main() { return 0; }\n' >"$dir/probe.cpp"
"$cxx" -fsanitize=thread "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1 && "$dir/probe" >/dev/null 2>&1
