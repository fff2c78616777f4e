// Defaults the sanitizer runtimes read at start-up; ASAN_OPTIONS and UBSAN_OPTIONS in the environment still win.

extern "C" {

// Leaks count as faults, and static initialisers that read another file's statics before they are built too.
const char* __asan_default_options() {
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1";
}

// Without a stack a report from deep inside a decoder says little about which caller fed it.
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
}
