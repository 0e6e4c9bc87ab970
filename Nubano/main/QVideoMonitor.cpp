/*
 * Lays the video panel over the page and carries calls and reports between it and the logic
 * object. While the panel is not on screen, channels to open collect in m_pendingOpen; showEvent
 * schedules openPending, which hands them over in one call. A close in that time, or a device
 * going offline or being deleted, takes its channel off the list. setMask feeds each named
 * rectangle to this widget's region and to the shadow's.
 */
#include "QVideoMonitor.h"

#include <QTimer>
#include <algorithm>

#include "CEventHub.h"
#include "CMaskRegion.h"
#include "CommonUI/VideoPlay/QRecordVideoPlay.h"
#include "QShadowWidget.h"

namespace {

const char kOffline[] = "offline";
const char kDelete[] = "delete";

// Compares the ids alone and not the valid flag, since toPaneChannel leaves that flag false for
// close and status calls.
bool sameChannel(const ChannelInfo_t& a, const ChannelInfo_t& b) {
  return a.deviceId == b.deviceId && a.channelId == b.channelId;
}

}  // namespace

QVideoMonitor::QVideoMonitor(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QVideoMonitor"));
  m_pPanel = new QRecordVideoPlay(CVideoMonitor::kModule, this);
  m_pLogic = new CVideoMonitor(this);
  // Given no parent, unlike the panel and the shadow, so the destructor has to delete it.
  m_pMaskRegion = new CMaskRegion;
  m_pShadow = new QShadowWidget(kShadowAlpha, this);
  m_pShadow->hide();
  connect(m_pPanel, &QRecordVideoPlay::sgnWndVideoStatusNotify, this, &QVideoMonitor::onWndVideoStatusNotify);
  connect(m_pPanel, &QRecordVideoPlay::sgnWndSelectedNotify, this, &QVideoMonitor::onWndSelectedNotify);
}

QVideoMonitor::~QVideoMonitor() {
  // The panel, a child, closes its panes as it goes and tells of it: not to this half-destroyed
  // object (QWidget's destructor deletes the children after this one has run).
  if (m_pPanel) disconnect(m_pPanel, nullptr, this, nullptr);
  CVideoMonitor* logic = m_pLogic;
  m_pLogic = nullptr;
  delete logic;
  delete m_pMaskRegion;
  m_pMaskRegion = nullptr;
}

void QVideoMonitor::setWebViewManager(Web::IWebViewManager* manager) {
  if (m_pLogic) m_pLogic->setWebViewManager(manager);
}

void QVideoMonitor::setWndRect(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
  show();
}

bool QVideoMonitor::panelShown() const { return m_pPanel && !m_pPanel->isHidden() && m_pPanel->isVisible(); }

// A channel opened while the page is not on screen (no rectangle yet, or another menu current)
// is kept and opened once the page shows, rather than lost.
void QVideoMonitor::openVideo(QList<ChannelInfo_t> channels) {
  if (panelShown()) {
    m_pPanel->openVideo(channels);
    return;
  }
  // Appended in call order and without a test for duplicates.
  m_pendingOpen.append(channels);
}

void QVideoMonitor::closeVideo(QList<ChannelInfo_t> channels) {
  if (panelShown()) {
    m_pPanel->closeChannels(channels);
    return;
  }
  forgetPending(channels);
}

void QVideoMonitor::deviceStatusChanged(ChannelInfo_t channel, QString status) {
  // Just this channel is dropped from the waiting list, while the panel hears of every status
  // whether it is on screen or not.
  if (status == QLatin1String(kOffline) || status == QLatin1String(kDelete)) forgetPending({channel});
  m_pPanel->onDeviceStatusChanged(channel, status);
}

void QVideoMonitor::devicePrivacyModeChanged(DevicePrivacyModeChange_t* change) {
  m_pPanel->applyPrivacyModeChange(change);
}

void QVideoMonitor::forgetPending(const QList<ChannelInfo_t>& channels) {
  // remove_if takes out repeated entries too, so one close cancels several waiting opens of the
  // same channel.
  for (const ChannelInfo_t& c : channels)
    m_pendingOpen.erase(std::remove_if(m_pendingOpen.begin(), m_pendingOpen.end(),
                                       [&c](const ChannelInfo_t& p) { return sameChannel(p, c); }),
                        m_pendingOpen.end());
}

void QVideoMonitor::openPending() {
  // The page may be hidden again before this delayed call runs; the list then waits for the next
  // show.
  if (m_pendingOpen.isEmpty() || !panelShown()) return;
  const QList<ChannelInfo_t> channels = m_pendingOpen;
  // Emptied before the panel is called, so that a channel added during openVideo is not cleared
  // along with these.
  m_pendingOpen.clear();
  m_pPanel->openVideo(channels);
}

void QVideoMonitor::showEvent(QShowEvent* event) {
  QCustomWidget::showEvent(event);
  // After the show has reached the children, so that the panel counts as shown.
  QTimer::singleShot(0, this, &QVideoMonitor::openPending);
}

void QVideoMonitor::setMask(QRect rect, QString name, bool show, bool shade) {
  // The rectangle comes in the parent's coordinates: for a widget at (200, 100), a pop-up at (250,
  // 130) lies at (50, 30). The shadow covers the parent and gets it unconverted below.
  const QRect local(mapFromParent(rect.topLeft()), rect.size());
  const CMaskRegion::Result united = m_pMaskRegion->setRect(local, name, show, shade, 0);
  if (united.region.isEmpty()) {
    clearMaskRegion();
    emit CGlobalEvent::getInstance()->sgnVideoMonitorWidgetSetMask(false);
  } else {
    const QRegion own(QRect(0, 0, width(), height()));
    // For rectangles inside the widget, the xor leaves everything but them. With show true the
    // holes are cut at once; with false, while others remain, the new mask waits kSetMaskDelayMs.
    setMaskRegion(own.xored(united.region), show);
    emit CGlobalEvent::getInstance()->sgnVideoMonitorWidgetSetMask(true);
  }
  // The shadow is a top-level tool window and does not move with its parent, so it is put back
  // over the parent's screen origin at each change.
  if (QWidget* p = parentWidget()) m_pShadow->move(p->mapToGlobal(QPoint(0, 0)));
  m_pShadow->updateShadow(rect, name, show, shade);
}

void QVideoMonitor::resizeEvent(QResizeEvent* event) {
  QCustomWidget::resizeEvent(event);
  if (QWidget* p = parentWidget()) {
    m_pShadow->resize(p->size());
    m_pShadow->move(p->mapToGlobal(QPoint(0, 0)));
  }
  m_pPanel->setGeometry(rect());
  m_pPanel->show();
}

void QVideoMonitor::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  // The test drops a report that arrives after the destructor has cleared m_pLogic.
  if (m_pLogic) m_pLogic->onWndVideoStatusNotify(wndIndex, status, info);
}

void QVideoMonitor::onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (m_pLogic) m_pLogic->onWndSelectedNotify(wndIndex, status, info);
}
