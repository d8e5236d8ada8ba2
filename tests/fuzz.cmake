# Replays every fuzz target's seed corpus under the fuzz preset (clang,
# ASan, UBSan) without fuzzing, so that an input that once broke a parser
# keeps being tried. Builds build/fuzz on first use, hence the long limit;
# skipped only where clang is not installed.
add_test(NAME fuzz_corpus_replay COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz --replay)
set_tests_properties(fuzz_corpus_replay PROPERTIES LABELS fuzz TIMEOUT 1500 SKIP_RETURN_CODE 77)
