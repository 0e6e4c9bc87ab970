#pragma once
// The oldest queued OpenSSL error as text, for the "errMsg:%s" part of log lines.
struct VltsOsslError {
  char text[512];
  VltsOsslError();
  const char* c_str() const { return text; }
};
