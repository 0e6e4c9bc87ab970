#pragma once
// Export marker of the library's public classes and functions.
#if defined(FLOWMEREMD_BUILD)
#define FLM_API __attribute__((visibility("default")))
#else
#define FLM_API
#endif
