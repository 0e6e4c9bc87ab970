/*
 * Builds the main window around one web view and turns what the tool bar, the web page and the
 * version request report into native actions. The constructor creates the view first, because the
 * tool bar and the managers made after it are handed the view as their web manager. From then on
 * signals drive the work: a menu change creates or hides a page in m_mapMenuWidget, a logout
 * empties that map, and a PTZ notice opens or closes the popup. The loading overlay waits on two
 * flags, one set by the version request and one by the page load, which may come in either order.
 * The destructor takes the pieces down in a fixed order that ends with the media library.
 */
#include "SorvaneClient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>

#include "CEventHub.h"
#include "CPublicManager.h"
#include "ClientVersion.h"
#include "Common/CNetWork.h"
#include "Common/NbLog.h"
#include "CommonExportManager/CCommonExportTaskManager.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CClientInfo.h"
#include "ConfigInfo/CLocalConfig.h"
#include "ConfigInfo/CUserConfig.h"
#include "DeviceConfigure/CDeviceConfigure.h"
#include "PTZManager/QPTZManager.h"
#include "QMessageDetail.h"
#include "QTopToolBar.h"
#include "QVideoMonitor.h"
#include "RemoteDoor/QRemoteDoor.h"
#include "SkinStyle.h"
#include "WaitLoadWidget.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebView.h"
#include "WindowChrome.h"
#include "kxgui/KxMessageNotify.h"
#include "strevo/IStrevo.h"

const char* const SorvaneClient::kMenuVideoSurveillance = "videoSurveillance";
const char* const SorvaneClient::kMenuAccessControl = "accessControl";
const char* const SorvaneClient::kMenuMessageCenter = "messageCenter";

namespace {

const char kVersionTag[] = "queryVersion";
const int kCornerRadius = 8;
const QSize kPtzPopupSize(298, 426);

double zoomFactor() { return ConfigInfo::CUserConfig::getInstance()->getWebInfo().zoomFactor; }

// Makes the page widget of a menu code; null for codes without one.
template <class Page>
QWidget* makePage(QWidget* parent, Web::IWebViewManager* manager) {
  // The page is a child of the parent and gets its manager before anyone else sees it, so no page
  // enters the map without one.
  auto* page = new Page(parent);
  page->setWebViewManager(manager);
  return page;
}

// The codes are compared exactly, case included. A null result is a normal answer: onMenuChange
// then stores nothing for that code.
QWidget* createMenuPage(const QString& code, QWidget* parent, Web::IWebViewManager* manager) {
  if (code == SorvaneClient::kMenuVideoSurveillance) return makePage<QVideoMonitor>(parent, manager);
  if (code == SorvaneClient::kMenuAccessControl) return makePage<QRemoteDoor>(parent, manager);
  if (code == SorvaneClient::kMenuMessageCenter) return makePage<QMessageDetail>(parent, manager);
  return nullptr;
}

}  // namespace

// The object name set here also picks the skin file later, so this runs before
// applySkinStyleSheet. The 600 x 400 size and the title are provisional: the constructor replaces
// both.
void Ui_VexoQuillarClientClass::setupUi(QMainWindow* window) {
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("VexoQuillarClientClass"));
  window->resize(600, 400);
  centralWidget = new QWidget(window);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  window->setCentralWidget(centralWidget);
  retranslateUi(window);
  QMetaObject::connectSlotsByName(window);
}

void Ui_VexoQuillarClientClass::retranslateUi(QMainWindow* window) {
  window->setWindowTitle(QCoreApplication::translate("VexoQuillarClientClass", "VexoQuillarClient"));
}

// The full screen width picks the wanted size, while the available area limits and centres it.
// With a 1920 x 1080 screen, 1920 x 1040 available from (0, 0) and zoom 1.0, the window is 1280 x
// 800 at (320, 120). With zoom 1.5 the wanted 1920 x 1200 is cut to 1920 x 1040 and lands at (0,
// 0).
WindowPlacement placeWindow(const QRect& screenGeometry, const QRect& availableGeometry, double zoom) {
  QSize wanted(900, 600);
  if (screenGeometry.width() >= 1280) wanted = QSize(int(1280 * zoom), int(800 * zoom));
  // A window taller or wider than the screen's free area could not be seen or dragged whole.
  const QSize size = wanted.boundedTo(availableGeometry.size());
  WindowPlacement placement;
  // The starting size is also the smallest one, so the user can enlarge the window but not shrink
  // it below this.
  placement.minimumSize = size;
  // The area's own x and y are added because it need not start at (0, 0), for example with a task
  // bar on the left or top edge.
  placement.geometry = QRect(QPoint(availableGeometry.x() + (availableGeometry.width() - size.width()) / 2,
                                    availableGeometry.y() + (availableGeometry.height() - size.height()) / 2),
                             size);
  return placement;
}

SorvaneClient::SorvaneClient(QWidget* parent) : QMainWindow(parent) {
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  ui.setupUi(this);
  setWindowTitle(ConfigInfo::CLocalConfig::getInstance()->getProgramTitle());
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  setAttribute(Qt::WA_QuitOnClose);
  initWindowGeometry();
  // Must come before the three calls after it: webViewManager() returns null until the view
  // exists, and each of them passes that pointer on.
  initWebView();
  initTopToolBar();
  initPublicManager();
  initExportManager();
  connect(ConfigInfo::CBaseInfo::getInstance(), &ConfigInfo::CBaseInfo::sgnZuvTokenChanged, this,
          &SorvaneClient::onZuvTokenChanged);

  m_pWebBlackWidget = new QWidget(ui.centralWidget);
  m_pWebBlackWidget->setObjectName(QStringLiteral("WebBlackWidget"));
  auto* centralLayout = new QVBoxLayout(ui.centralWidget);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  centralLayout->addWidget(m_pWebBlackWidget);
  auto* webLayout = new QVBoxLayout(m_pWebBlackWidget);
  webLayout->setContentsMargins(0, 0, 0, 0);
  // The layout moves the view from the central widget, its first parent, into this wrapper. The
  // tool bar stays outside both layouts, so it covers the view's top edge instead of pushing it
  // down.
  webLayout->addWidget(m_pWebView);

  applySkinStyleSheet(this);

  const ConfigInfo::ZVOpenConfig openApi = ConfigInfo::CLocalConfig::getInstance()->getOpenApiAddress();
  // The converted host name is a temporary that lives until the end of this statement, so its
  // pointer is good for this call alone.
  Strevo::IStrevo::GetInstance()->InitApi(openApi.host.toLocal8Bit().constData(), openApi.port, "", true);

  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSelectWndInfo, this, &SorvaneClient::onPTZCtrlNotify);
}

// The web view is a child of the window and is deleted after this body has run, so the objects
// that hold it as their manager go first. The export manager and the device configuration have no
// parent and would leak without their delete here.
SorvaneClient::~SorvaneClient() {
  delete m_pPublicManager;
  m_pPublicManager = nullptr;
  delete m_pExportTaskManager;
  m_pExportTaskManager = nullptr;
  // The tool bar says "logged out" as it goes, which deletes the pages while the view still lives.
  delete m_pTopToolBar;
  m_pTopToolBar = nullptr;
  delete m_pDeviceConfigure;
  m_pDeviceConfigure = nullptr;
  // The popup's PTZ controller belongs to the media library too (a move still held stops here).
  delete m_pPTZManager;
  m_pPTZManager = nullptr;
  if (m_pVersionNetWork) {
    // The listener is cleared before the delete, so nothing the request reports while it is torn
    // down can reach a window that is half gone.
    m_pVersionNetWork->clearListener();
    delete m_pVersionNetWork;
    m_pVersionNetWork = nullptr;
  }
  // The pages own the video panes with their players and the shared talk: all of them go before
  // the media library shuts down (the tool bar's logout above has usually deleted them already).
  qDeleteAll(m_mapMenuWidget);
  // qDeleteAll leaves the deleted pointers in the map, so it has to be cleared as well.
  m_mapMenuWidget.clear();
  Strevo::IStrevo::GetInstance()->UnitApi();
}

// Null until initWebView has run. The conversion to the base class needs the full CWebView type,
// which the header only forward-declares.
Web::IWebViewManager* SorvaneClient::webViewManager() const { return m_pWebView; }

// The fraction is dropped: zoom 1.25 gives 31.25 and so 31 pixels.
int SorvaneClient::toolBarHeight() const { return int(25 * zoomFactor()); }

// Without a primary screen, a 1280 x 800 area at (0, 0) stands in for both the screen and its free
// space.
void SorvaneClient::initWindowGeometry() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
  const WindowPlacement placement =
      placeWindow(area, screen ? screen->availableGeometry() : area, zoomFactor());
  setMinimumSize(placement.minimumSize);
  resize(placement.geometry.size());
  move(placement.geometry.topLeft());
}

void SorvaneClient::initWebView() {
  m_pWebView = new Web::CWebView(QStringLiteral("Main"), ui.centralWidget);
  // The load signals are connected before load() is called, so an early report cannot be missed
  // and leave the overlay waiting.
  connect(m_pWebView, &Web::CWebView::sgnCertificateErrorHandler, this, &SorvaneClient::onHandleCertificateError);
  connect(m_pWebView, &QWebEngineView::loadProgress, this, &SorvaneClient::onBrowseLoadProgressChanged);
  connect(m_pWebView, &QWebEngineView::loadFinished, this, &SorvaneClient::onBrowseLoadFinised);
  m_pWebView->setObjectName(QStringLiteral("CWebView"));
  m_pWebView->show();
  m_pWebView->load(QUrl(ConfigInfo::CLocalConfig::getInstance()->getLoginUrl(), QUrl::TolerantMode));
  initLoadingOverlay();
  webViewManager()->addWebListener(QStringLiteral("ReplyPrivacyPolicyVerUpdateResult"), this);
}

void SorvaneClient::initLoadingOverlay() {
  m_pWaitLoadWidget = new WaitLoadWidget(this);
  m_pWaitLoadWidget->startLoading();
  placeLoadingOverlay();
}

void SorvaneClient::placeLoadingOverlay() {
  if (!m_pWaitLoadWidget) return;
  // The overlay is centred on the window's width and sits on its bottom edge, in screen
  // coordinates. A window of 1280 x 800 at (320, 120) puts a 400 x 100 overlay at x = 320 + 440 =
  // 760 and y = 120 + 800 - 100 = 820.
  m_pWaitLoadWidget->move(x() + (width() - m_pWaitLoadWidget->width()) / 2,
                          y() + height() - m_pWaitLoadWidget->height());
}

void SorvaneClient::initTopToolBar() {
  m_pTopToolBar = new QTopToolBar(this);
  m_pTopToolBar->setWebViewManager(webViewManager());
  m_pTopToolBar->show();
  connect(m_pTopToolBar, &QTopToolBar::sgnFullScreen, this, &SorvaneClient::onFullScreen);
  connect(m_pTopToolBar, &QTopToolBar::sgnMinSize, this, &SorvaneClient::onMinSize);
  connect(m_pTopToolBar, &QTopToolBar::sgnClose, this, &SorvaneClient::onClose);
  connect(m_pTopToolBar, &QTopToolBar::sgnMove, this, &SorvaneClient::onMove);
  connect(m_pTopToolBar, &QTopToolBar::sgnMenuChange, this, &SorvaneClient::onMenuChange);
  connect(m_pTopToolBar, &QTopToolBar::sgnMenuClose, this, &SorvaneClient::onMenuClose);
  connect(m_pTopToolBar, &QTopToolBar::sgnLogout, this, &SorvaneClient::onLogout);
  // The second receiver of sgnMove. Qt calls slots in the order they were connected, so the window
  // has already moved when the hub passes the signal on.
  connect(m_pTopToolBar, &QTopToolBar::sgnMove, CGlobalEvent::getInstance(), &CGlobalEvent::sgnSorvaneMainWidgetMove);
}

void SorvaneClient::initPublicManager() {
  m_pPublicManager = new CPublicManager(this);
  m_pPublicManager->setWebViewManager(webViewManager());
  connect(m_pPublicManager, &CPublicManager::sgnActivateMainWindow, this, &SorvaneClient::onActivateWindow);
}

void SorvaneClient::initExportManager() {
  m_pExportTaskManager = new CCommonExportTaskManager();
  m_pExportTaskManager->setWebViewManager(webViewManager());
}

// Runs when the token changes. The first call creates the object, which then stays until the
// destructor, and later calls return at once. The device list is requested only if a token is
// present at that moment.
void SorvaneClient::initDeviceConfigure() {
  if (m_pDeviceConfigure) return;
  m_pDeviceConfigure = new CDeviceConfigure();
  m_pDeviceConfigure->setWebViewManager(webViewManager());
  if (!ConfigInfo::CBaseInfo::getInstance()->getZuvToken().isEmpty()) m_pDeviceConfigure->requestDeviceList();
}

// Called after a page load and after the version request ends, whichever way it ends. The first
// caller finds one flag still false and does nothing, and the second one stops the overlay.
void SorvaneClient::hideLoadingIfReady() {
  if (m_bVersionChecked && m_bPageLoaded && m_pWaitLoadWidget) m_pWaitLoadWidget->stopLoading();
}

// --- window events ---

void SorvaneClient::showEvent(QShowEvent* event) {
  setAttribute(Qt::WA_Mapped);
  QMainWindow::showEvent(event);
}

void SorvaneClient::resizeEvent(QResizeEvent* event) {
  // No layout manages the tool bar, so its width and height are set by hand at each resize.
  if (m_pTopToolBar) {
    m_pTopToolBar->setGeometry(0, 0, width(), toolBarHeight());
    m_pTopToolBar->show();
  }
  if (m_pPTZManager && m_pPTZManager->isVisible()) placePtzPopup(m_bFullScreen ? 1 : 0);
  // The mask is made for one exact size. Left from a smaller window, it would clip the new area.
  setMask(roundedMaskBitmap(size(), kCornerRadius));
  placeLoadingOverlay();
  QMainWindow::resizeEvent(event);
}

void SorvaneClient::moveEvent(QMoveEvent* event) {
  // The overlay is a window of its own; it goes where the window goes.
  placeLoadingOverlay();
  QMainWindow::moveEvent(event);
}

// m_bCloseByUser is set in onClose alone. A close from elsewhere brings the window to the front,
// tells the web page and is then ignored, since an event left accepted would close the window.
void SorvaneClient::closeEvent(QCloseEvent* event) {
  if (m_bCloseByUser) {
    // A loading overlay still shown would count as an open window and keep the program running.
    if (m_pWaitLoadWidget) m_pWaitLoadWidget->stopLoading();
    QMainWindow::closeEvent(event);
    return;
  }
  onActivateWindow();
  if (m_pWebView) webViewManager()->notifyRightClickCloseApp();
  event->ignore();
}

// --- slots ---

void SorvaneClient::onFullScreen(bool bFullScreen) {
  // Set before the window changes state, because the resize that follows reads it to place the PTZ
  // popup. Full screen here means maximized.
  m_bFullScreen = bFullScreen;
  if (bFullScreen) {
    showMaximized();
  } else {
    showNormal();
  }
  update();
}

void SorvaneClient::onMinSize() { showMinimized(); }

void SorvaneClient::onClose() {
  // close() delivers the close event before it returns, so the flag has to be set first or
  // closeEvent would refuse.
  m_bCloseByUser = true;
  close();
}

void SorvaneClient::onMove(const QPoint& offset) { move(pos() + offset); }

// Going from "videoSurveillance" to "accessControl" hides the video page but keeps it in the map,
// then creates the door page, hidden, under its own code. Going back finds the video page there
// and creates nothing. This function never shows a page itself.
void SorvaneClient::onMenuChange(const QString& previousCode, const QString& newCode) {
  if (previousCode == newCode) return;
  if (QWidget* old = m_mapMenuWidget.value(previousCode)) old->hide();
  if (m_mapMenuWidget.contains(newCode)) return;
  if (m_pPTZManager) m_pPTZManager->onPtzWidgetClose();
  QWidget* page = createMenuPage(newCode, this, webViewManager());
  if (!page) return;
  page->hide();
  m_mapMenuWidget.insert(newCode, page);
}

// take() removes the entry and returns its pointer, so the map never keeps a deleted page. An
// unknown code gives null, which delete accepts.
void SorvaneClient::onMenuClose(const QString& code) { delete m_mapMenuWidget.take(code); }

// Also reached from the destructor, when the tool bar is deleted. It may therefore touch only
// members still valid at that point: the page map and the PTZ popup, which are released after the
// tool bar.
void SorvaneClient::onLogout() {
  qDeleteAll(m_mapMenuWidget);
  m_mapMenuWidget.clear();
  if (m_pPTZManager) m_pPTZManager->close();
}

void SorvaneClient::onHandleCertificateError(const QWebEngineCertificateError&) {}

void SorvaneClient::onBrowseLoadProgressChanged(int progress) {
  if (progress != 100) return;
  // Only the first arrival at 100 counts. Later navigations in the same view do not come back
  // here.
  disconnect(m_pWebView, &QWebEngineView::loadProgress, this, &SorvaneClient::onBrowseLoadProgressChanged);
  m_bPageLoaded = true;
  hideLoadingIfReady();
}

// The result of the load is ignored: a page that failed to load must release the overlay too.
void SorvaneClient::onBrowseLoadFinised(bool) {
  disconnect(m_pWebView, &QWebEngineView::loadFinished, this, &SorvaneClient::onBrowseLoadFinised);
  m_bPageLoaded = true;
  hideLoadingIfReady();
  if (m_pWebView && m_bPrivacyPolicyUpdate) webViewManager()->notifyPrivacyPolicyVersionUpdate();
}

void SorvaneClient::onActivateWindow() {
  QWidget* top = window();
  // A maximized window that was minimized still reports itself maximized, so it comes back
  // maximized instead of shrinking to its normal size.
  if (top->isMaximized()) {
    top->showMaximized();
  } else {
    top->showNormal();
  }
  // In front of other programs' windows: the window manager raises and focuses it.
  top->raise();
  top->activateWindow();
}

// The new token is not used from the argument; initDeviceConfigure reads it from the base
// configuration.
void SorvaneClient::onZuvTokenChanged(QString) { initDeviceConfigure(); }

void SorvaneClient::onPTZCtrlNotify(ChannelPTZParams_t params) {
  if (!params.showPTZ) {
    if (m_pPTZManager) m_pPTZManager->close();
    return;
  }
  // The full-screen choice is a constructor argument, so an open popup cannot be switched over. It
  // is replaced, which also keeps it to one popup at a time.
  delete m_pPTZManager;
  m_pPTZManager = new QPTZManager(this, params.fullScreen);
  m_pPTZManager->onSetPTZParams(params.deviceId, params.channelId, params.accessSource);
  placePtzPopup(params.fullScreen ? 2 : (m_bFullScreen ? 1 : 0));
}

// Kind 2 is measured from the screen, kind 1 from the maximized window and kind 0 from the normal
// one. QRect::bottom() is one less than the height, so a window 800 high gives y = 799 - 431 = 368
// for kind 0, and the popup, 426 high, ends at 794.
void SorvaneClient::placePtzPopup(int kind) {
  if (!m_pPTZManager) return;
  m_pPTZManager->resize(kPtzPopupSize);
  const QRect r = rect();
  if (kind == 2) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_pPTZManager->move(150, (screen ? screen->geometry().height() : height()) - 600);
  } else if (kind == 1) {
    m_pPTZManager->move(r.left() + 110, r.bottom() - 440);
  } else {
    m_pPTZManager->move(r.left() + 104, r.bottom() - 431);
  }
  m_pPTZManager->show();
  m_pPTZManager->raise();
}

void SorvaneClient::onRPCCall(Web::CWebBaseMsg* message) {
  // The method name decides the real type of the message, so it must be checked before the static
  // cast below.
  if (!message || message->getMethod() != "ReplyPrivacyPolicyVerUpdateResult") return;
  if (!static_cast<Web::PrivacyPolicyVerUpdateResultMsg*>(message)->result) return;
  // The new policy version is stored only after a positive result. Otherwise the old one stays,
  // and a later check compares against it again.
  ConfigInfo::CClientInfo::getInstance()->setPrivacyPolicyVersion(m_strPrivacyPolicyVersion);
  m_bPrivacyPolicyUpdate = false;
}

// --- version check ---

void SorvaneClient::checkClientVersion() {
  // Data is appended as it arrives, so the rest of an earlier reply would end up in front of the
  // new one.
  m_baVersionReply.clear();
  if (!m_pVersionNetWork) {
    m_pVersionNetWork = new Common::CNetWork(QString::fromLatin1(kVersionTag));
    m_pVersionNetWork->setListener(this);
  }
  m_pVersionNetWork->setUrl(ConfigInfo::CLocalConfig::getInstance()->getVersionUrl());
  m_pVersionNetWork->getRequest();
}

// The pieces are kept as bytes and decoded at the end, because a UTF-8 character may be split
// between two of them.
void SorvaneClient::onNetWorkDataCallBack(QByteArray data, QString) { m_baVersionReply.append(data); }

void SorvaneClient::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void SorvaneClient::onNetWorkFinished(QString) {
  const int zero = m_baVersionReply.indexOf('\0');
  handleVersionReply(QString::fromUtf8(zero < 0 ? m_baVersionReply : m_baVersionReply.left(zero)));
  // Set even if the reply made no sense, since a bad reply must not hold the overlay.
  m_bVersionChecked = true;
  hideLoadingIfReady();
}

void SorvaneClient::onNetWorkError(int code, QString text, QString) {
  NB_LOG(4, "SorvaneClient::onNetWorkError", "Falied getClientVersion! ErrorCode = %d, ErrorDes = %s", code,
         text.toLocal8Bit().constData());
  m_bVersionChecked = true;
  hideLoadingIfReady();
}

int SorvaneClient::parseVersionNumber(const QString& version) { return ClientVersion::parseVersionNumber(version); }

void SorvaneClient::handleVersionReply(const QString& reply) {
  const ClientVersion::VersionReply parsed = ClientVersion::parseVersionReply(reply);
  if (!parsed.valid) {
    KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(
        tr("Failed to Get Client version information!"));
    return;
  }
  // Noted before the update is considered, so the policy flag is set whether or not an update
  // follows.
  m_strPrivacyPolicyVersion = parsed.privacyPolicyVersion;
  ConfigInfo::CClientInfo* client = ConfigInfo::CClientInfo::getInstance();
  m_bPrivacyPolicyUpdate =
      ClientVersion::isPrivacyPolicyNewer(m_strPrivacyPolicyVersion, client->getPrivacyPolicyVersion());
  const QStringList arguments =
      ClientVersion::updateArguments(parsed, client->getVersion(), QCoreApplication::applicationPid());
  // No arguments means there is no update to start. A start that fails is only logged, and the
  // window carries on with the current version.
  if (arguments.isEmpty()) return;
  const QString program = ClientVersion::updateProgramPath(QCoreApplication::applicationDirPath());
  if (!ClientVersion::startUpdate(program, arguments)) {
    NB_LOG(4, "SorvaneClient::handleVersionReply", "Update could not be started: %s",
           program.toLocal8Bit().constData());
  }
}
