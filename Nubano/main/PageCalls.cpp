/*
 * Turns the page's rectangle messages into whole-pixel QRects and reports a window's state to the
 * page as a PlayWndInfo; both notifications build that record with playWndInfo, so their fields
 * stay alike.
 */
#include "PageCalls.h"

#include "Web/IWebViewManager.h"

namespace PageCalls {

QRect pageRect(const Web::RectMsgBase& m) {
  const int left = int(m.left);
  const int top = int(m.top);
  return QRect(left, top, int(m.right) - left, int(m.bottom) - top);
}

// The downcast is unchecked, so a caller must pass only messages whose real type derives from
// RectMsgBase. When the module differs, rect keeps its old value.
bool moduleRect(Web::CWebBaseMsg* message, int module, QRect* rect) {
  auto* m = static_cast<Web::RectMsgBase*>(message);
  if (m->module != module) return false;
  *rect = pageRect(*m);
  return true;
}

QRect pageRect(const Web::MaskMsg& m) { return QRect(int(m.left), int(m.top), int(m.width), int(m.height)); }

Web::PlayWndInfo playWndInfo(int wndIndex, int module, int status, const VideoWndInfo_t& info) {
  Web::PlayWndInfo n;
  n.wndID = wndIndex;
  n.module = module;
  n.status = status;
  n.channel = info.channelInfo;
  return n;
}

void notifyVideoStatus(Web::IWebViewManager* manager, int module, int wndIndex, int status, const VideoWndInfo_t& info) {
  if (manager) manager->notifyVideoStatusChanged(playWndInfo(wndIndex, module, status, info));
}

void notifyWndSelected(Web::IWebViewManager* manager, int module, int wndIndex, int status, const VideoWndInfo_t& info) {
  if (manager && info.channelInfo.valid) manager->notifyPlayWndSelected(playWndInfo(wndIndex, module, status, info));
}

}  // namespace PageCalls
