// The owner of the test programs' precompiled header: it compiles the header
// with the test programs' flags, and it needs nothing else.
int main() {
    return 0;
}
