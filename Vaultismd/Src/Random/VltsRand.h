#pragma once
// The operating system's cryptographic random generator.
#include <cstddef>

// Fills len bytes; 0 on success. On failure (-1) the failure is logged and the buffer must not be
// used: callers never fall back to its old content.
int Vlts_Rand(unsigned char* buf, int len);
