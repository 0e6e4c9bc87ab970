#pragma once
// Test view of the SM3 compression path; product code never includes this header.

// The path in use: "avx512", "avx2" or "portable".
const char* sm3_impl_name();
