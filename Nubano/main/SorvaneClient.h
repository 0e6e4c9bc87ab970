#pragma once
// Nubano's one top-level window: frameless, with rounded corners, its whole area the service's
// web application, the top tool bar over its top edge. It owns the pieces that live as long as
// the window, creates the feature pages per menu, runs the client version check and refuses every
// close that does not come from the tool bar.
#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>

#include "Common/CNetWorkListener.h"
#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/IWebListener.h"

class QTopToolBar;
class WaitLoadWidget;
class CPublicManager;
class CCommonExportTaskManager;
class CDeviceConfigure;
class QPTZManager;
class QWebEngineCertificateError;
namespace Common {
class CNetWork;
}
namespace Web {
class CWebView;
class IWebViewManager;
}

// The form of the window: object name, first size, central widget, title.
class Ui_VexoQuillarClientClass {
 public:
  QWidget* centralWidget = nullptr;
  void setupUi(QMainWindow* window);
  void retranslateUi(QMainWindow* window);
};

// Size and place of the window on a screen (pure, for the start and for tests).
struct WindowPlacement {
  QSize minimumSize;
  QRect geometry;
};
// Screens below 1280 pixels wide get 900 x 600, others 1280 x 800 times the zoom; the window
// never leaves the available area and is never larger than it.
WindowPlacement placeWindow(const QRect& screenGeometry, const QRect& availableGeometry, double zoom);

class SorvaneClient : public QMainWindow, public Common::CNetWorkListener, public Web::IWebListener {
  Q_OBJECT
 public:
  static const char* const kMenuVideoSurveillance;
  static const char* const kMenuAccessControl;
  static const char* const kMenuMessageCenter;

  explicit SorvaneClient(QWidget* parent = nullptr);
  ~SorvaneClient() override;

  // Asks the gateway for the current client version (once per run, after show).
  void checkClientVersion();

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;
  void onRPCCall(Web::CWebBaseMsg* message) override;

  void handleVersionReply(const QString& reply);
  static int parseVersionNumber(const QString& version);

  // What the window holds, for its owners and tests.
  Web::CWebView* webView() const { return m_pWebView; }
  QTopToolBar* topToolBar() const { return m_pTopToolBar; }
  WaitLoadWidget* loadingOverlay() const { return m_pWaitLoadWidget; }
  QWidget* menuWidget(const QString& code) const { return m_mapMenuWidget.value(code); }
  int menuWidgetCount() const { return m_mapMenuWidget.size(); }
  QPTZManager* ptzPopup() const { return m_pPTZManager; }
  CDeviceConfigure* deviceConfigure() const { return m_pDeviceConfigure; }
  CPublicManager* publicManager() const { return m_pPublicManager; }
  bool isVersionChecked() const { return m_bVersionChecked; }
  bool isPageLoaded() const { return m_bPageLoaded; }
  bool isPrivacyPolicyUpdate() const { return m_bPrivacyPolicyUpdate; }
  QString privacyPolicyVersion() const { return m_strPrivacyPolicyVersion; }
  bool isFullScreenOn() const { return m_bFullScreen; }

 public slots:
  void onFullScreen(bool bFullScreen);
  void onMinSize();
  void onClose();
  void onMove(const QPoint& offset);
  void onMenuChange(const QString& previousCode, const QString& newCode);
  void onMenuClose(const QString& code);
  void onLogout();
  void onHandleCertificateError(const QWebEngineCertificateError& error);
  void onBrowseLoadProgressChanged(int progress);
  void onBrowseLoadFinised(bool ok);
  void onActivateWindow();
  void onZuvTokenChanged(QString token);
  void onPTZCtrlNotify(ChannelPTZParams_t params);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void initWindowGeometry();
  void initWebView();
  void initLoadingOverlay();
  void placeLoadingOverlay();
  void initTopToolBar();
  void initPublicManager();
  void initExportManager();
  void initDeviceConfigure();
  void hideLoadingIfReady();
  void placePtzPopup(int kind);
  int toolBarHeight() const;
  Web::IWebViewManager* webViewManager() const;

  Ui_VexoQuillarClientClass ui;
  QTopToolBar* m_pTopToolBar = nullptr;
  Web::CWebView* m_pWebView = nullptr;
  QWidget* m_pWebBlackWidget = nullptr;
  WaitLoadWidget* m_pWaitLoadWidget = nullptr;
  QMap<QString, QWidget*> m_mapMenuWidget;
  CPublicManager* m_pPublicManager = nullptr;
  CCommonExportTaskManager* m_pExportTaskManager = nullptr;
  Common::CNetWork* m_pVersionNetWork = nullptr;
  QByteArray m_baVersionReply;
  bool m_bVersionChecked = false;
  bool m_bPageLoaded = false;
  bool m_bCloseByUser = false;
  CDeviceConfigure* m_pDeviceConfigure = nullptr;
  QPTZManager* m_pPTZManager = nullptr;
  bool m_bFullScreen = false;
  bool m_bPrivacyPolicyUpdate = false;
  QString m_strPrivacyPolicyVersion;
};
