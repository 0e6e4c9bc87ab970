#pragma once
// Hands work from the media library's threads to the thread this object lives on (the GUI
// thread), in order. The work is queued under a lock that both threads see; one queued call
// drains a batch. Work still queued when the object is deleted is dropped with it.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

class CGuiHandOff : public QObject {
  Q_OBJECT
 public:
  explicit CGuiHandOff(QObject* parent = nullptr) : QObject(parent) {}

  // Any thread.
  void post(std::function<void()> work);

 private:
  void drain();

  std::mutex m_mutex;
  std::deque<std::function<void()>> m_work;
};
