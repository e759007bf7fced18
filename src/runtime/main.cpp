// Entry point of every program built from the runtime and a composition description.
#include "runtime/ZelRuntime.h"

int main(int argc, char **argv) { return zel::runtime::runMain(argc, argv); }
