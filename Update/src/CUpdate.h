#pragma once
// The update window: offers the update, ends the running client, downloads and unpacks the
// package and, once the user agrees and the installer is verified, starts the installer.
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

#include "CCompressClient.h"

class QLabel;
class TitleBar;
namespace Ui {
class CUpdate;
}
namespace KXGUI {
class KxTextBrowser;
}

namespace Update {

class CDownloadClient;

class CUpdate : public QWidget {
  Q_OBJECT
 public:
  explicit CUpdate(QWidget* parent = nullptr);
  ~CUpdate() override;

  void SetUrl(const QString& url) { m_strUrl = url; }
  void SetCurrentVersion(const QString& version) { m_strCurrentVersion = version; }
  void SetReleaseNotes(const QString& text);
  void SetProcessId(int pid) { m_nProcessId = pid; }
  void SetMajorUpdate();
  void StopAndClose();

  // The program's exit code when it is not the event loop's (no installer in the package).
  int ExitCode() const { return m_nExitCode; }
  // The publisher key the installer's signature is checked with (from Localcfg.ini).
  void SetPublisherKey(const QByteArray& key) { m_publisherKey = key; }
  // Grace period between asking Nubano to end and ending it hard.
  void SetEndGraceMs(int ms) { m_nGraceMs = ms; }
  void SetUnzipLimits(const UnzipLimits& limits) { m_unzipLimits = limits; }
  void SetBackgroundInterval(int ms) { m_backgroundTimer.setInterval(ms); }
  // The notification program ended when the download starts.
  void SetNotifyImageName(const std::wstring& name) { m_notifyImageName = name; }
  // The installer last started (empty when none was), for the log.
  QString StartedInstaller() const { return m_strStartedInstaller; }

 signals:
  void sgnStartDownload(QString& url);

 public slots:
  void OnStartQuillarClient();
  void OnStartDownLoad();
  void OnChangeBackgroundPic();
  void OnGetClientSize(qint64 size);
  void OnBtnCloseClicked();
  void OnStartDownload(QString& strUrl);
  void OnUpdateProgress(qint64 size);
  void OnFinishDownload();
  void OnDownloadFailed(QString& strError, int errorCode);
  void OnFinishCompress();
  void OnCompressFailed();
  bool KillProcessFromName(const std::wstring& name);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LoadSkinStyleSheet();
  void EndNubano();
  void StopWork();
  void InstallIfVerified();
  bool Ask(const QString& text);
  void Tell(const QString& text);

  Ui::CUpdate* m_pUi;
  TitleBar* m_pTitleBar;
  KXGUI::KxTextBrowser* m_pKxTextBrowser;
  QLabel* m_pContentLabel;
  bool m_bInstaller = false;
  CDownloadClient* m_pDownloadClient = nullptr;
  CCompressClient* m_pCompressClient = nullptr;
  qint64 m_nTotalSize = 0;
  qint64 m_nReceived = 0;
  QString m_strBaseName;
  QTimer m_backgroundTimer;
  int m_nBackground = 0;
  QString m_strUrl;
  QString m_strCurrentVersion;
  QString m_strReleaseNotes;
  int m_nProcessId = -1;

  QByteArray m_publisherKey;
  int m_nGraceMs = 3000;
  std::wstring m_notifyImageName = L"NubanoMessageNotify.exe";
  UnzipLimits m_unzipLimits;
  int m_nExitCode = 0;
  bool m_bClosing = false;
  bool m_bDownloadFailed = false;
  QString m_strStartedInstaller;
};

}  // namespace Update
