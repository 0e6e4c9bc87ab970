#pragma once
// Test control of the random source; product code never includes this header.

// While set, every Vlts_Rand call fails as if the system generator did.
void Vlts_RandTestingFail(bool fail);
