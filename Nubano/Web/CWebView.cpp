/*
 * Hosts the web page and carries JSON text in both directions. A page call enters through the
 * channel object, passes the origin check, is parsed and goes to the queue; the message that comes
 * back through dispatchWebMessage is given to the listeners registered for its method. A
 * notification takes the opposite path: the notifier builds the text, a signal moves it to the
 * view's thread, and sendToPage checks the origin again before emitting it. The view owns the
 * page, channel, channel object and queue, and its destructor depends on the order in which they
 * go.
 */
#include "Web/CWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "Common/LogRedact.h"
#include "Common/NbLog.h"
#include "ConfigInfo/CLocalConfig.h"
#include "ConfigInfo/CUserConfig.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebMessageQueue.h"
#include "Web/IWebListener.h"
#include "Web/WebSafety.h"
#include "kxgui/KxMessageNotify.h"
#include "win/Registry.h"

namespace Web {
namespace {
QByteArray local8(const QString& s) { return s.toLocal8Bit(); }

void showTextNotification(const QString& text) {
  KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(text);
}
}  // namespace

// ---- CWebPage ----

CWebPage::CWebPage(const QString& webName, QObject* parent) : QWebEnginePage(parent), m_strWebName(webName) {}

void CWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                        const QString& sourceID) {
  NB_LOG(4, "Web::CWebPage::javaScriptConsoleMessage", "[WebName] %s, Console message[%s],lineNumber[%d],sourceID[%s]",
         local8(m_strWebName).constData(), local8(Common::redactText(message, 1024)).constData(), lineNumber,
         local8(Common::redactText(sourceID, 256)).constData());
  QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

// A signal emission returns the value of the last directly connected slot, or false when none is
// connected, and false rejects the certificate. The view relays this signal, so the decision comes
// from whoever connects to the view.
bool CWebPage::certificateError(const QWebEngineCertificateError& error) { return emit sgnCertificateErrorHandler(error); }

bool CWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

// ---- CWebChannelServer ----

CWebChannelServer::CWebChannelServer(CWebView* view) : QObject(view), m_pView(view) {}

void CWebChannelServer::RPCCall(QString text) {
  if (!m_pView) return;
  // Only the service's own pages may drive the program.
  if (!m_pView->isTrustedPage()) {
    NB_LOG(6, "Web::CWebChannelServer::RPCCall", "refused call from page[%s]: %s",
           local8(Common::redactText(m_pView->url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment |
                                                         QUrl::RemoveUserInfo), 160))
               .constData(),
           local8(Common::redactText(text)).constData());
    // The page gets no answer to a refused call; the log entry is the only trace.
    return;
  }
  m_pView->RPCCall(text);
}

// ---- CWebView ----

CWebView::CWebView(const QString& webName, QWidget* parent)
    : QWebEngineView(parent), m_notifier([this](const QString& text) { emit sgnRPCNotify(text); }) {
  // Read once here, so a later change of the login URL does not move the allowed origin. If it is
  // not a valid URL, no page matches and the bridge carries nothing in either direction.
  m_allowedOrigin = QUrl(ConfigInfo::CLocalConfig::getInstance()->getLoginUrl());
  m_pPage = new CWebPage(webName, this);
  m_pPage->setZoomFactor(ConfigInfo::CUserConfig::getInstance()->getWebInfo().zoomFactor);
  m_pServer = new CWebChannelServer(this);
  // Created without a parent, unlike the page and the channel object, so only the destructor frees
  // it.
  m_pChannel = new QWebChannel;
  // The page was built without a profile of its own and uses Qt's default one, so this language
  // applies to other pages on that profile too.
  m_pPage->profile()->setHttpAcceptLanguage(acceptLanguageFor(ConfigInfo::CLocalConfig::getInstance()->getLanguage()));
  m_pPage->setWebChannel(m_pChannel);
  setContextMenuPolicy(Qt::NoContextMenu);
  setPage(m_pPage);
  m_pPage->settings()->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Microsoft YaHei"));
  // Must stay a direct connection: a queued one could not bring the slot's verdict back to
  // certificateError.
  connect(m_pPage, &CWebPage::sgnCertificateErrorHandler, this, &CWebView::sgnCertificateErrorHandler);
  connect(this, &QWebEngineView::renderProcessTerminated, this, &CWebView::onRenderProcessTerminated);
  recordCacheFolder();
  m_pChannel->registerObject(QStringLiteral("server"), m_pServer);
  m_pQueue = new CWebMessageQueue;
  m_pQueue->setManager(this);
  // AutoConnection decides at each emit. On the view's own thread the slot runs before the emit
  // returns; from the queue's thread it is posted to the view's event loop. This is what lets
  // notifications be raised on either thread.
  connect(this, &CWebView::sgnRPCNotify, this, &CWebView::onRPCNotify, Qt::AutoConnection);
  connect(this, &CWebView::sgnRPCCall, this, &CWebView::onPRCCall, Qt::AutoConnection);
}

CWebView::~CWebView() {
  // The worker must be gone before anything it could reach is taken apart.
  m_pQueue->clearManager();
  m_pQueue->stopWorker();
  // Messages already handed over but not yet delivered are freed, not delivered.
  m_bClosing = true;
  // Runs the queued slot calls now, while the object is still whole. onPRCCall sees m_bClosing and
  // deletes its message; were the events left to the QObject destructor, they would be discarded
  // and the messages they point to would leak.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  // The channel object is withdrawn before it is deleted, and below the page lets go of the
  // channel before that is deleted, so neither holder is left with a dangling pointer.
  m_pChannel->deregisterObject(m_pServer);
  delete m_pServer;
  m_pServer = nullptr;
  m_pPage->setWebChannel(nullptr);
  delete m_pChannel;
  m_pChannel = nullptr;
  delete m_pPage;
  m_pPage = nullptr;
  // Deleted after the page, whose calls are what RPCCall pushes into it.
  delete m_pQueue;
  m_pQueue = nullptr;
  m_mapListeners.clear();
}

QString CWebView::acceptLanguageFor(const QString& language) {
  // Only the exact text "en" selects English; "EN", "en-US" and an empty string all get the
  // Chinese list.
  if (language == QLatin1String("en")) return QStringLiteral("en-US,en;q=0.9");
  return QStringLiteral("zh-CN,zh;q=0.9");
}

int CWebView::waitingPageCalls() const { return m_pQueue ? m_pQueue->QueueSize() : 0; }

// The URL is read at each check, so once the view has navigated to another origin the bridge is
// shut without any further step.
bool CWebView::isTrustedPage() const { return m_pPage && isSameOrigin(m_pPage->url(), m_allowedOrigin); }

// Shortens the cache path to the folder above the program's own, if that lies below the cache
// root. With root C:/c and program App, C:/c/Org/App/web is cut to C:/c/Org/ and recorded as
// C:\c\Org\. C:/c/App/web would be cut to the root itself, so the whole path is kept.
QString CWebView::cacheFolderRecord(const QString& cachePath, const QString& programType, const QString& cacheRoot) {
  QString folder = cachePath;
  // An empty name would be found in any path, so it is treated as not found. The last match is
  // taken because the name may also occur earlier, for instance in a user folder.
  const int at = programType.isEmpty() ? -1 : cachePath.lastIndexOf(programType);
  if (at >= 0) {
    const QString cut = cachePath.left(at);
    // Start-up deletes this folder: never name the user's cache root or anything above it.
    const QString root = QDir::cleanPath(cacheRoot);
    const QString cleanCut = QDir::cleanPath(cut);
    // The added slash keeps a sibling such as C:/cache2 from passing as a folder below C:/cache.
    if (!root.isEmpty() && cleanCut.startsWith(root + QLatin1Char('/')) && cleanCut.size() > root.size() + 1)
      folder = cut;
  }
  return QDir::toNativeSeparators(folder);
}

void CWebView::recordCacheFolder() {
  const QString program = ConfigInfo::CLocalConfig::getInstance()->getProgramType();
  const QString folder = cacheFolderRecord(m_pPage->profile()->cachePath(), program,
                                           QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
  Win::RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + program);
  key.SetValue(QStringLiteral("cachePath"), folder);
}

void CWebView::sendToPage(const QString& text) {
  // Null once the destructor has deleted the channel object.
  if (!m_pServer) return;
  // Notifications carry user data: only the service's own page gets them.
  if (!isTrustedPage()) {
    NB_LOG(4, "Web::CWebView::sendToPage", "notification dropped, page not of the service: %s",
           local8(Common::redactText(text, 96)).constData());
    // The text is not kept for later: what is raised while another page is shown is lost.
    return;
  }
  emit m_pServer->RPCNotify(text);
}

void CWebView::RPCCall(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  const int zero = utf8.indexOf('\0');
  // The parser reports an error for bytes after the closing brace, so a call followed by a zero
  // character would fail. Only the part before the first zero is parsed.
  if (zero >= 0) utf8.truncate(zero);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
  const QByteArray logged = local8(Common::redactText(text));
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                   : QStringLiteral("not a JSON object");
    showTextNotification(QCoreApplication::translate("Web::CWebView", "Json error:") + reason);
    NB_LOG(6, "Web::CWebView::RPCCall", "Json error[%s]", logged.constData());
    return;
  }
  const QJsonObject call = doc.object();
  // Only the presence of the two members is checked, not their types, so later stages must cope
  // with a params that is null or not an object.
  if (!call.contains(QLatin1String("method")) || !call.contains(QLatin1String("params"))) {
    showTextNotification(QCoreApplication::translate("Web::CWebView", "Json error: context is not format"));
    NB_LOG(6, "Web::CWebView::RPCCall", "Json error[%s]", logged.constData());
    return;
  }
  m_pQueue->pushPageCall(call);
}

// The view does not own the listener, which must be removed before it is destroyed. Adding the
// same pair twice stores it twice, and the listener is then called twice per message.
void CWebView::addWebListener(QString method, IWebListener* listener) { m_mapListeners.insert(method, listener); }

void CWebView::removeWebListener(IWebListener* listener) {
  // keys repeats a name for each stored pair; the first remove takes all equal pairs and the
  // repeats find nothing.
  const QStringList names = m_mapListeners.keys(listener);
  for (const QString& name : names) m_mapListeners.remove(name, listener);
}

// Drops every listener of the method, not just one caller's.
void CWebView::removeWebMethod(QString method) { m_mapListeners.remove(method); }

// Ownership travels with the signal: onPRCCall deletes the message, so no other slot may delete it
// or use it afterwards.
void CWebView::dispatchWebMessage(CWebBaseMsg* message) { emit sgnRPCCall(message); }

void CWebView::onPRCCall(CWebBaseMsg* message) {
  if (!message) return;
  if (m_bClosing) {
    delete message;
    return;
  }
  // Taken before the first call: changes made by listeners count from the next message.
  const QList<IWebListener*> listeners = m_mapListeners.values(message->getMethod());
  for (IWebListener* l : listeners) l->onRPCCall(message);
  delete message;
}

void CWebView::onRPCNotify(const QString text) { sendToPage(text); }

void CWebView::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  NB_LOG(4, "Web::CWebView::onRenderProcessTerminated",
         "[CWebView] QtWebEngineProcess.exe is crash : terminationStatus[%d], exitCode[%d]", static_cast<int>(status),
         exitCode);
  // With this as context the timer is dropped if the view dies within the second. Each abnormal
  // end schedules one reload, without a limit on repeats.
  QTimer::singleShot(1000, this, [this] { reload(); });
}

void CWebView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.end();
}

// The client values are gathered on the calling thread; only the finished text crosses to the
// view's thread.
void CWebView::replyClientInfo() { m_notifier.replyClientInfo(currentClientDescription()); }

void CWebView::notifyMenuClicked(const QString& menuCode, const QString& menuPath) {
  m_notifier.notifyMenuClicked(menuCode, menuPath);
}

void CWebView::notifyFullScreen(bool fullScreen) { m_notifier.notifyFullScreen(fullScreen); }

void CWebView::notifyVideoStatusChanged(const Web::PlayWndInfo& info) { m_notifier.notifyVideoStatusChanged(info); }

void CWebView::notifyPlayWndSelected(const Web::PlayWndInfo& info) { m_notifier.notifyPlayWndSelected(info); }

void CWebView::notifyRemoteOpenDoor() { m_notifier.notifyRemoteOpenDoor(); }

void CWebView::notifySendFileData(const channelSnapShotInfo_t& info) { m_notifier.notifySendFileData(info); }

void CWebView::notifyReplyMessageNotify(const QString& messageId) { m_notifier.notifyReplyMessageNotify(messageId); }

void CWebView::notifyRightClickCloseApp() { m_notifier.notifyRightClickCloseApp(); }

void CWebView::notifyWebP2pState(int state) { m_notifier.notifyWebP2pState(state); }

void CWebView::notifyPrivacyPolicyVersionUpdate() { m_notifier.notifyPrivacyPolicyVersionUpdate(); }

}  // namespace Web
