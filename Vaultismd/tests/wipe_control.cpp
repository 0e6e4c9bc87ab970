// The wipe check's control: a secret copied into a local and cleared with a plain memset before it
// leaves scope. Optimised, the memset is gone, so check-wipes must report this function.
#include <cstring>

int wipeControlPlainMemset(const unsigned char* in) {
  unsigned char secret[32];
  memcpy(secret, in, sizeof secret);
  int sum = 0;
  for (unsigned char c : secret) sum += c;
  memset(secret, 0, sizeof secret);
  return sum;
}
