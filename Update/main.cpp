/*
 * Passes the command line to RunUpdate and returns its result as the exit code.
 */
#include "UpdateApp.h"

int main(int argc, char** argv) { return Update::RunUpdate(argc, argv); }
