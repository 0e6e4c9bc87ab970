// A tiny library for the tests of the export check: nbfix_one (C) and nbfix::two (C++) are its
// exports; NBFIX_WITHOUT_TWO leaves the second out, NBFIX_STRAY adds one that is not listed.
#define NBFIX_API __attribute__((visibility("default")))

extern "C" NBFIX_API int nbfix_one(void) { return 1; }

namespace nbfix {
#ifndef NBFIX_WITHOUT_TWO
NBFIX_API int two(int x) { return x + 2; }
#endif
#ifdef NBFIX_STRAY
NBFIX_API int extra() { return 3; }
#endif
}  // namespace nbfix
