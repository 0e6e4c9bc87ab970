// Process entry; start-up and shut-down live in Startup.cpp.
#include "Startup.h"

int main(int argc, char* argv[]) { return nubanoMain(argc, argv); }
