/*
 * Lays one play panel over the rectangle the page sends and stands between that panel and the
 * logic object. Page calls arrive through the logic object, which calls the listener methods here;
 * the panel's signals go the other way through the three slots. setWndRect shows the widget,
 * closeVideo hides it, and resizeEvent keeps the panel as large as the widget.
 */
#include "RemoteDoor/QRemoteDoor.h"

#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoWnd/CVideoFrame.h"

namespace {

const int kWindows = 1;
const char kOffline[] = "offline";
const char kDelete[] = "delete";

}  // namespace

QRemoteDoor::QRemoteDoor(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QRemoteDoor"));
  m_pPanel = new QVideoPlay(QVideoPlay::kModeRemoteDoor, kWindows, kWindows, this);
  m_pPanel->setWndOption(CVideoFrame::kOptionSelectedBorder, true);
  m_pPanel->setWndOption(CVideoFrame::kOptionKeepAspect, true);
  connect(m_pPanel, &QVideoPlay::sgnWndVideoStatusNotify, this, &QRemoteDoor::onWndVideoStatusNotify);
  connect(m_pPanel, &QVideoPlay::sgnWndSelectedNotify, this, &QRemoteDoor::onWndSelectedNotify);
  connect(m_pPanel, &QVideoPlay::sgnRemoteOpenDoorNotify, this, &QRemoteDoor::onRemoteOpenDoorNotify);
  // Created after the signals are connected; the null checks in the slots cover a report that
  // comes before this line.
  m_pLogic = new CRemoteDoor(CRemoteDoor::kModule, this);
}

QRemoteDoor::~QRemoteDoor() {
  // Its children close their panes as they go and tell of it: not to this half-destroyed object
  // (QWidget's destructor deletes the children after this one has run).
  if (m_pPanel) disconnect(m_pPanel, nullptr, this, nullptr);
  CRemoteDoor* logic = m_pLogic;
  // Null before the delete, so the slots find no logic object while its destructor runs.
  m_pLogic = nullptr;
  delete logic;
}

void QRemoteDoor::setWebViewManager(Web::IWebViewManager* manager) {
  if (m_pLogic) m_pLogic->setWebViewManager(manager);
}

void QRemoteDoor::setWndRect(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
  // A new rectangle also brings back a widget that closeVideo has hidden.
  show();
}

// The door widget need not be on screen yet: only a panel hidden on purpose refuses.
void QRemoteDoor::openVideo(QList<ChannelInfo_t> channels) {
  if (!m_pPanel->isHidden()) m_pPanel->openVideo(channels);
}

void QRemoteDoor::closeVideo(QList<ChannelInfo_t> channels) {
  // isVisible also needs the parents on screen, so channels are closed only while the panel can be
  // seen; the widget is hidden in either case.
  if (!m_pPanel->isHidden() && m_pPanel->isVisible()) m_pPanel->closeChannels(channels);
  hide();
}

// The status must match exactly; a text other than the two constants changes nothing.
void QRemoteDoor::deviceStatusChanged(ChannelInfo_t channel, QString status) {
  if (status == QLatin1String(kOffline)) m_pPanel->closeChannels({channel});
  if (status == QLatin1String(kDelete)) m_pPanel->removeChannels({channel});
}

channelSnapShotInfo_t QRemoteDoor::getChannelSnapShotInfo() {
  return m_pPanel ? m_pPanel->getChannelSnapShotInfo(0) : channelSnapShotInfo_t();
}

void QRemoteDoor::resizeEvent(QResizeEvent* event) {
  QCustomWidget::resizeEvent(event);
  // rect() starts at 0,0, as a child's position needs: a widget at 300,80 of 640 by 360 gives the
  // panel 0,0,640,360.
  m_pPanel->setGeometry(rect());
  m_pPanel->show();
}

void QRemoteDoor::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (m_pLogic) m_pLogic->onWndVideoStatusNotify(wndIndex, status, info);
}

void QRemoteDoor::onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (m_pLogic) m_pLogic->onWndSelectedNotify(wndIndex, status, info);
}

void QRemoteDoor::onRemoteOpenDoorNotify(int wndIndex, VideoWndInfo_t info) {
  if (m_pLogic) m_pLogic->onRemoteOpenDoorNotify(wndIndex, info);
}
