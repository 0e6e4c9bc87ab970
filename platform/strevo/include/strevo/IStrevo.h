#pragma once
// The media library's entry: one process-wide object. Calls come from the GUI thread; texts are
// 8-bit C strings; integer results are 0 on success.
namespace Strevo {

class IStrevo {
 public:
  static IStrevo* GetInstance();

  // Opens the library on the open-API endpoint. szReserved: an extra text the callers leave
  // empty; bSecure: talk to the endpoint over TLS. A second call re-opens on the new endpoint.
  virtual int InitApi(const char* szHost, int nPort, const char* szReserved, bool bSecure) = 0;
  // Closes the library; harmless when it is not open.
  virtual int UnitApi() = 0;

 protected:
  virtual ~IStrevo() = default;
};

// Result codes.
enum StrevoResult { STREVO_OK = 0, STREVO_ERR_PARAM = -1, STREVO_ERR_NOT_INIT = -2 };

}  // namespace Strevo
