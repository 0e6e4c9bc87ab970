#pragma once
// The page's export orders: as the task manager takes them from "CommonExportFile"
// (ExportFileParams), as the export request executes them (networkParams_t), and the last order
// kept for a re-export (ExportTask).
#include <QString>
#include <QtGlobal>

// exportType values.
enum ExportType { kExportDownload = 0, kExportPageData = 2 };

struct networkParams_t {
  QString requestParams;  // POST body; for kExportPageData the file's content
  QString requestType = QStringLiteral("GET");
  QString requestUrl;     // gateway path, appended to the platform base URL
  QString token;          // login token, sent as the bearer
  int exportType = kExportDownload;
  QString saveDir;        // the folder the user chose
  QString name;           // the exported file's name
  qint64 size = 0;        // expected body size, the denominator of the progress
  bool isBase64 = false;  // the reply is a JSON envelope with the file in Base64
};

struct ExportFileParams {
  QString requestParams;
  QString requestType = QStringLiteral("GET");
  QString requestUrl;
  int exportType = kExportDownload;
  QString name;
  int size = 0;
  bool isBase64 = false;
};

// The seven fields of the page's order, from one record to another that names them alike (the page
// call, ExportFileParams, networkParams_t).
template <class To, class From>
void copyExportOrder(To& to, const From& from) {
  to.requestParams = from.requestParams;
  to.requestType = from.requestType;
  to.requestUrl = from.requestUrl;
  to.exportType = from.exportType;
  to.name = from.name;
  to.size = from.size;
  to.isBase64 = from.isBase64;
}

class ExportTask {
 public:
  void setToken(const QString& token) { m_strToken = token; }
  // Fills the order from the page's; the folder stays as it was.
  void setParams(const ExportFileParams& p) {
    copyExportOrder(m_params, p);
    m_params.token = m_strToken;
  }
  void setSaveDir(const QString& folder) { m_params.saveDir = folder; }
  networkParams_t getParams() const { return m_params; }

 private:
  networkParams_t m_params;
  QString m_strToken;
};
