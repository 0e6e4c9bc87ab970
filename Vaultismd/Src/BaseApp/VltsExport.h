#pragma once
// Marks the functions that the shared library exports under their plain C names.
#define VLTS_EXPORT __attribute__((visibility("default")))
