// Built into every fuzz target, so that a target run by hand behaves as under
// scripts/fuzz: the first undefined behaviour stops it (and libFuzzer keeps
// the input), except what ubsan.supp lists.

extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" CORVANE_FUZZ_UBSAN_SUPPRESSIONS;
}
