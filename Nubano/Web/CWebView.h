#pragma once
// The embedded view of the service's web application and the program's only bridge to it: page
// calls come in through the channel object "server", notifications go out through it.
#include <QMultiMap>
#include <QString>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "Web/CWebNotifier.h"
#include "Web/IWebViewManager.h"

class QWebChannel;

namespace Web {

class CWebBaseMsg;
class CWebMessageQueue;
class CWebView;

class CWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  CWebPage(const QString& webName, QObject* parent);
  QString webName() const { return m_strWebName; }

 signals:
  bool sgnCertificateErrorHandler(const QWebEngineCertificateError& error);

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;
  bool certificateError(const QWebEngineCertificateError& error) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QString m_strWebName;
};

class CWebChannelServer : public QObject {
  Q_OBJECT
 public:
  explicit CWebChannelServer(CWebView* view);

 signals:
  void RPCNotify(QString text);

 public slots:
  // Invoked by the page through the channel, on the GUI thread.
  void RPCCall(QString text);

 private:
  CWebView* m_pView;
};

class CWebView : public QWebEngineView, public IWebViewManager {
  Q_OBJECT
 public:
  CWebView(const QString& webName, QWidget* parent = nullptr);
  ~CWebView() override;

  virtual void sendToPage(const QString& text);
  // Parses one page call and posts it to the page-call queue.
  virtual void RPCCall(const QString& text);

  // The page shown is of the service's own origin (that of the configured login URL).
  bool isTrustedPage() const;
  CWebPage* webPage() const { return m_pPage; }
  // Page calls taken from the page and not yet handled by the page-call queue.
  int waitingPageCalls() const;

  // The profile's Accept-Language for the deployment's language.
  static QString acceptLanguageFor(const QString& language);
  // What the registry gets as the web cache folder for a profile cache path.
  static QString cacheFolderRecord(const QString& cachePath, const QString& programType, const QString& cacheRoot);

  void addWebListener(QString method, IWebListener* listener) override;
  void removeWebListener(IWebListener* listener) override;
  void removeWebMethod(QString method) override;
  void dispatchWebMessage(CWebBaseMsg* message) override;
  void replyClientInfo() override;
  void notifyMenuClicked(const QString& menuCode, const QString& menuPath) override;
  void notifyFullScreen(bool fullScreen) override;
  void notifyVideoStatusChanged(const Web::PlayWndInfo& info) override;
  void notifyPlayWndSelected(const Web::PlayWndInfo& info) override;
  void notifyRemoteOpenDoor() override;
  void notifySendFileData(const channelSnapShotInfo_t& info) override;
  void notifyReplyMessageNotify(const QString& messageId) override;
  void notifyRightClickCloseApp() override;
  void notifyWebP2pState(int state) override;
  void notifyPrivacyPolicyVersionUpdate() override;

 signals:
  bool sgnCertificateErrorHandler(const QWebEngineCertificateError& error);
  void sgnRPCNotify(const QString text);
  void sgnRPCCall(CWebBaseMsg* message);

 public slots:
  void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
  void onRPCNotify(const QString text);
  void onPRCCall(CWebBaseMsg* message);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void recordCacheFolder();

  CWebPage* m_pPage = nullptr;
  CWebChannelServer* m_pServer = nullptr;
  QWebChannel* m_pChannel = nullptr;
  CWebMessageQueue* m_pQueue = nullptr;
  QMultiMap<QString, IWebListener*> m_mapListeners;
  CWebNotifier m_notifier;
  QUrl m_allowedOrigin;
  bool m_bClosing = false;
};

}  // namespace Web
