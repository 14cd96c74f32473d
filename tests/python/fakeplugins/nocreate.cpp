// A loadable library without the "create" entry.

extern "C" __attribute__((visibility("default"))) int notCreate() {
    return 0;
}
