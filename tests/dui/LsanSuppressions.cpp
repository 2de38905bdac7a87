// Fontconfig keeps the font patterns that pango's font map caches for the
// whole process; they are freed by no one at exit and are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
