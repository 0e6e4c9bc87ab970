#pragma once
// What the live-view, remote-door and message-detail pages do alike with the page's calls and
// their windows' reports: the page's rectangles in whole pixels, the method name a call is
// dispatched by, and the two window notifications to the page.
#include <QRect>
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/CWebBaseMsg.h"
#include "Web/WebRecords.h"

namespace Web {
class IWebViewManager;
}

namespace PageCalls {

// The rectangle's values are truncated toward zero before any arithmetic: left 10.7 and right
// 110.2 give x 10 and width 100.
QRect pageRect(const Web::RectMsgBase& message);
QRect pageRect(const Web::MaskMsg& message);
// The rectangle of a "SetWndRect" or "DialogRectNotify" of the module; false for another module's.
bool moduleRect(Web::CWebBaseMsg* message, int module, QRect* rect);

// The index of the message's method in the page's list of names; -1 when it is not one of them.
template <size_t N>
int methodIndex(const Web::CWebBaseMsg& message, const char* const (&methods)[N]) {
  const QString method = message.getMethod();
  for (size_t i = 0; i < N; ++i)
    if (method == QLatin1String(methods[i])) return int(i);
  return -1;
}

Web::PlayWndInfo playWndInfo(int wndIndex, int module, int status, const VideoWndInfo_t& info);
// "VideoStatusChanged" for every report, once a manager is set.
void notifyVideoStatus(Web::IWebViewManager* manager, int module, int wndIndex, int status,
                       const VideoWndInfo_t& info);
// "PlayWndSelected" only for a window that holds a channel: an empty window tells the page nothing.
void notifyWndSelected(Web::IWebViewManager* manager, int module, int wndIndex, int status,
                       const VideoWndInfo_t& info);

}  // namespace PageCalls
