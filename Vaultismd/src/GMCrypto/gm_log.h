#pragma once
// Debug log files of the key-management client: one file per kind, thread and day in the log
// directory, each line appended. Lines never carry keys or decrypted replies.
#include <mutex>

// kind 1: key management ("KMS"), 0: sync ("SYNC").
void gm_debug_log(int kind, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// A sync line (fixed source path and line); takes the sync log mutex itself.
void gm_sync_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Sets the log directory; an empty or missing one switches file logging off for good.
void gm_log_set_dir(const char* dir);
bool gm_log_enabled();
// Held by callers around key-management lines.
std::mutex& gm_kms_log_mutex();

#define GM_KMS_LOG(...)                                            \
  do {                                                             \
    std::lock_guard<std::mutex> gmLogLock(gm_kms_log_mutex());     \
    gm_debug_log(1, __FILE__, __LINE__, __VA_ARGS__);              \
  } while (0)
