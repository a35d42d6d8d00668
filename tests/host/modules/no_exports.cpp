// A shared object that is no plug-in module: it exports nothing the host looks for.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 7; }
