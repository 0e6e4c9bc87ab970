#include "QVideoMonitor.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "Web/CWebBaseMsg.h"
#include "Web/IWebViewManager.h"

namespace {

const char* const kMethods[] = {"SetWndRect", "OpenVideo", "CloseVideo", "NotifyDeviceStatus"};
const int kSplitCounts[] = {1, 4, 6, 8, 9, 16};
const int kFirstSplit = 4;

WndNotifyInfo_t notifyInfo(int wndIndex, int status, const VideoWndInfo_t& info) {
  WndNotifyInfo_t n;
  n.wndID = wndIndex;
  n.module = QVideoMonitor::kModule;
  n.status = status;
  n.channel = info.channelInfo;
  return n;
}

}  // namespace

QVideoMonitor::QVideoMonitor(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QVideoMonitor"));
  m_pFrame = new QVideoFrame(kModule, this);
  m_pFrame->setWndOption(CVideoFrame::kOptionSelectedBorder, true);
  m_pFrame->createWnds(kWindowCount);
  m_pFrame->setSplitCount(kFirstSplit);
  connect(m_pFrame, &QVideoFrame::sgnWndVideoStatusNotify, this, &QVideoMonitor::onWndVideoStatusNotify);
  connect(m_pFrame, &QVideoFrame::sgnWndSelectedNotify, this, &QVideoMonitor::onWndSelectedNotify);
  m_pSplitBar = new QWidget(this);
  auto* bar = new QHBoxLayout(m_pSplitBar);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->addStretch();
  for (int count : kSplitCounts) {
    auto* button = new QPushButton(QString::number(count), m_pSplitBar);
    button->setObjectName(QStringLiteral("VB_Split_%1").arg(count));
    connect(button, &QPushButton::clicked, m_pFrame, [this, count] { m_pFrame->setSplitCount(count); });
    bar->addWidget(button);
  }
}

QVideoMonitor::~QVideoMonitor() {
  if (m_pManager) m_pManager->removeWebListener(this);
  // The frame, a child, closes its panes as it goes and tells of it: not to this half-destroyed
  // object (QWidget's destructor deletes the children after this one has run).
  if (m_pFrame) disconnect(m_pFrame, nullptr, this, nullptr);
}

void QVideoMonitor::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pManager = manager;
  for (const char* method : kMethods) manager->addWebListener(QString::fromLatin1(method), this);
}

ChannelInfo_t QVideoMonitor::toChannelInfo(const Web::ChannelInfo& p) {
  ChannelInfo_t c;
  c.shopCode = p.shopCode;
  c.shopName = p.shopName;
  c.token = p.token;
  c.deviceId = p.deviceID;
  c.deviceName = p.devName;
  c.devAbility = p.devAbility;
  c.chnAbility = p.chnAbility;
  c.deviceModel = p.deviceModel;
  c.brand = p.brand;
  c.platForm = p.platForm;
  c.accessSource = p.accessSource;
  c.account = p.account;
  c.password = p.password;
  c.wndId = p.wndID;
  c.channelId = p.channelID;
  c.channelName = p.channelName;
  c.definitionMode = p.definitionMode;
  c.isOnline = p.isOnline;
  c.parentIsOnline = p.parentIsOnline;
  c.valid = true;
  return c;
}

QList<ChannelInfo_t> QVideoMonitor::channelsOf(Web::CWebBaseMsg* message) const {
  QList<ChannelInfo_t> channels;
  for (const Web::ChannelInfo& c : static_cast<Web::ChannelInfoMsg*>(message)->channels) channels.append(toChannelInfo(c));
  return channels;
}

void QVideoMonitor::onRPCCall(Web::CWebBaseMsg* message) {
  if (!message) return;
  const QString method = message->getMethod();
  if (method == QLatin1String("SetWndRect")) {
    auto* r = static_cast<Web::WndRectMsg*>(message);
    if (r->module != kModule) return;
    const int left = int(r->left);
    const int top = int(r->top);
    setGeometry(left, top, int(r->right) - left, int(r->bottom) - top);
    show();
    return;
  }
  if (method == QLatin1String("NotifyDeviceStatus")) {
    auto* m = static_cast<Web::ChannelInfoMsg*>(message);
    if (m->channels.isEmpty()) return;
    const QList<ChannelInfo_t> first{channelsOf(message).first()};
    if (m->status == QLatin1String("offline")) m_pFrame->closeChannels(first);
    if (m->status == QLatin1String("delete")) m_pFrame->removeChannels(first);
    return;
  }
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->module != kModule || !isVisible()) return;
  if (method == QLatin1String("OpenVideo")) m_pFrame->openVideo(channelsOf(message));
  if (method == QLatin1String("CloseVideo") && !m->channels.isEmpty()) m_pFrame->closeChannels(channelsOf(message));
}

void QVideoMonitor::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (m_pManager) m_pManager->notifyVideoStatusChanged(notifyInfo(wndIndex, status, info));
}

void QVideoMonitor::onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (m_pManager && info.channelInfo.valid) m_pManager->notifyPlayWndSelected(notifyInfo(wndIndex, status, info));
}

void QVideoMonitor::resizeEvent(QResizeEvent* event) {
  QCustomWidget::resizeEvent(event);
  m_pFrame->setGeometry(0, 0, width(), std::max(0, height() - kSplitBarHeight));
  m_pSplitBar->setGeometry(0, std::max(0, height() - kSplitBarHeight), width(), kSplitBarHeight);
}
