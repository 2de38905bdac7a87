// Findings inside the font stack that are not ours:
// - fontconfig keeps the font patterns that pango's font map caches for the
//   whole process, freed by no one at exit;
// - pango matches fonts on a helper thread and hands the result over through
//   GLib's own futex locks, which ThreadSanitizer cannot see.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpangoft2-1.0.so\nrace:libfontconfig.so\n";
}
