/*
 * Fills a buffer from getrandom, looping until the whole length is there, with an atomic switch
 * that lets tests force a failure.
 */
#include "Random/VltsRand.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "BaseApp/VltsLog.h"
#include "Random/VltsRandTesting.h"

namespace {
std::atomic<bool> g_fail{false};
}

void Vlts_RandTestingFail(bool fail) { g_fail.store(fail); }

int Vlts_Rand(unsigned char* buf, int len) {
  static const char* kFunc = "Vlts_Rand";
  // A null buffer is accepted with length 0, since nothing is written then.
  if (len < 0 || (buf == nullptr && len > 0)) {
    VLTS_LOG_MEM(kFunc, "rand failed, error:%u!\n", static_cast<unsigned>(EINVAL));
    return -1;
  }
  if (g_fail.load()) {
    VLTS_LOG_MEM(kFunc, "rand failed, error:%u!\n", static_cast<unsigned>(EIO));
    return -1;
  }
  size_t done = 0;
  while (done < static_cast<size_t>(len)) {
    ssize_t n = getrandom(buf + done, static_cast<size_t>(len) - done, 0);
    if (n < 0) {
      // A signal may interrupt the call; done is unchanged, so the same range is asked for again.
      if (errno == EINTR) continue;
      VLTS_LOG_MEM(kFunc, "rand failed, error:%u!\n", static_cast<unsigned>(errno));
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}
