/*
 * Turns one queued OpenSSL error into text and drops the rest.
 */
#include "BaseApp/openssl/VltsOsslError.h"

#include <openssl/err.h>

#include <cstring>

VltsOsslError::VltsOsslError() {
  memset(text, 0, sizeof text);
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
}
