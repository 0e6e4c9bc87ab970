#pragma once
// Swallows the Windows accessibility query WM_GETOBJECT (61) before Qt handles it; other
// platforms' events pass untouched.
#include <QAbstractNativeEventFilter>

class WM_GETOBJECT_Filter : public QAbstractNativeEventFilter {
 public:
  ~WM_GETOBJECT_Filter() override = default;
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};
