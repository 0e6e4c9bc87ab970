#pragma once
// The gateway's signing convention, shared by the client and the stand-in gateway so that both
// sides always use the same text.

namespace Common {

// Put in front of the body text before its keyed MD5 is taken.
inline constexpr char kSignatureBodyPrefix[] = "zvsgn";
static_assert(sizeof(kSignatureBodyPrefix) == 6, "the body prefix has five characters");

}  // namespace Common
