#pragma once
// The pane's overlay lines drawn with GDI into the device context of a frame being painted: one
// text line at a fraction of the window, and the record time with its blinking dot. Called by
// QVideoWnd::drawOsd on the media library's drawing thread; touches nothing but the context.
#include <QDateTime>
#include <QString>

#include "win/Gdi.h"

class CVideoWnd;

namespace OsdDrawing {

// Bytes of the UTF-16 buffer a line is converted into (its terminating zero included).
constexpr int kTextBufferBytes = 1024;

// The font height for a window of this height: about 4.2 % of it.
int fontHeight(int windowHeight);
// "hh:mm:ss" of a recording s seconds old; hours keep counting past 99.
QString recordTimeText(int seconds);

// One line of text with its top-left at (x * width, y * height) of the window; converter turns
// the UTF-8 text into the wide text drawn.
void drawText(HDC hdc, HWND hwnd, const QString& text, double x, double y, const CVideoWnd& converter);
// The record time of a recording `seconds` old, with the dot left of it on even seconds.
void drawRecordTime(HDC hdc, HWND hwnd, int seconds, double x, double y, const CVideoWnd& converter);

}  // namespace OsdDrawing
