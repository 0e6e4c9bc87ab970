#pragma once
// The widget kit's folder helpers.
#include <QString>

namespace KXGUI {

class KxDir {
 public:
  // The current (working) folder of the process, without a trailing separator.
  static QString GetCurrentPath();
};

}  // namespace KXGUI
