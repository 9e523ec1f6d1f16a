# Run-time options of the sanitizer builds. Sourced from the top of the
# source tree by tools/test.sh and tools/fuzz.sh; ". tools/sanitizer-env.sh"
# there also makes a manual ctest run in a sanitizer build behave like the
# test pass. The first error ends the program with a report, leaks are
# reported at exit, and LSan skips only the leaks listed in
# tests/sanitize/lsan.supp (each proven to lie outside the project).
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitize/lsan.supp"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
