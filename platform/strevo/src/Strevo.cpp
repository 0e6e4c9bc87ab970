#include <mutex>

#include "ovk/DPrintLog.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace {

class CStrevo : public IStrevo {
 public:
  int InitApi(const char* szHost, int nPort, const char* szReserved, bool bSecure) override {
    if (!szHost || !*szHost || nPort <= 0 || nPort > 65535) {
      OVK_LOG(6, "InitApi failed,reason: bad endpoint %s:%d", szHost ? szHost : "(null)", nPort);
      return STREVO_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.initialised = true;
    m_state.host = szHost;
    m_state.port = nPort;
    m_state.secure = bSecure;
    m_reserved = szReserved ? szReserved : "";
    ++m_state.initCalls;
    return STREVO_OK;
  }

  int UnitApi() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.initialised = false;
    ++m_state.unitCalls;
    return STREVO_OK;
  }

  Testing::ApiState state() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = Testing::ApiState();
  }

 private:
  std::mutex m_mutex;
  Testing::ApiState m_state;
  std::string m_reserved;
};

CStrevo& instance() {
  static CStrevo s;
  return s;
}

}  // namespace

IStrevo* IStrevo::GetInstance() { return &instance(); }

namespace Testing {
ApiState apiState() { return instance().state(); }
void reset() { instance().reset(); }
}  // namespace Testing

}  // namespace Strevo
