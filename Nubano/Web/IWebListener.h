#pragma once
// Receiver of parsed page calls, registered with the web view under the page methods it handles.
namespace Web {

class CWebBaseMsg;

class IWebListener {
 public:
  IWebListener() {}
  // Called on the GUI thread; the view deletes the message after the last listener, so copy what
  // you need and keep no pointer. The method name tells the message's class.
  virtual void onRPCCall(CWebBaseMsg* message) = 0;
};

}  // namespace Web
