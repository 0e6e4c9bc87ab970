#pragma once
// String helpers of the base library.
#include <cstddef>

namespace ovk {

class DStr {
 public:
  // Copies at most limit-1 characters of src into dst (limit bytes) and always ends it with a
  // zero; a null src gives an empty text. Returns the number of characters copied.
  static size_t StrCpy(char* dst, const char* src, size_t limit);
};

}  // namespace ovk
