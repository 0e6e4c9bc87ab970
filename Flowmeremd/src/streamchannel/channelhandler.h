#pragma once
// The pool's send threads: slotted ("ChannelHandler": one pass per channel per slot on a fixed
// grid, or socket-select: the channels whose sockets can take data) and paced
// ("FlowCtrlChannelHandler": every channel's pass, 1 ms apart).
#include <atomic>
#include <cstdint>
#include <memory>

#include "Flowmere/StreamChannel.h"
#include "Tessel/Mutex.h"
#include "Tessel/Thread.h"
#include "arrayitem.h"

namespace Velmora {
namespace Flowmere {

struct ChannelProcs {
  Tessel::TFunction1<int, int&> handleProc;
  Tessel::TFunction2<void, int, int> dumpProc;
  Tessel::TFunction3<int, int, ChannelState&, bool&> stateProc;
};

// One thread's list of channels; removal moves the last entry into the gap.
class CChannelList {
 public:
  struct Entry : CArrayItem<0> {
    Memory::TSharedPtr<CStreamChannel> channel;
    ChannelProcs procs;
  };
  ~CChannelList() { clear(); }
  // Under the list mutex.
  void add(const Memory::TSharedPtr<CStreamChannel>& channel, const ChannelProcs& procs);
  void remove(Entry* e);
  void clear();
  size_t size() const { return m_items.size(); }
  Entry* operator[](size_t i) const { return m_items[i]; }
  std::atomic<int> count{0};  // read without the lock for load balancing

 private:
  CItemArray<Entry, 0> m_items;
};

class CSendThread : public Tessel::CThread {
 public:
  CSendThread(const char* name, int priority, int policy, int index, int threadCount);
  ~CSendThread() override;
  // 0, or -1 when the thread could not be started (the entry stays).
  int addChannel(const Memory::TSharedPtr<CStreamChannel>& channel, const ChannelProcs& procs);
  int channelCount() const { return m_list.count.load(); }
  void dump(int channel, int stream);
  // Ends the thread and drops its channels, telling each one it is no longer served.
  void stop();

 protected:
  virtual bool canStart() const { return m_threadCount > 0; }
  virtual void onStart() {}
  // Calls every channel's handleProc with the list mutex released around each call; drops
  // closed channels; cancels the thread when none is left. False when the list became empty.
  bool handleAll();

  CChannelList m_list;
  Tessel::CMutex m_listMutex;
  int m_index;
  int m_threadCount;

 private:
  Tessel::CMutex m_startMutex;
};

class CChannelHandler : public CSendThread {
 public:
  enum Mode { ModeSlot = 1, ModeSelect = 2 };
  CChannelHandler(int priority, int policy, int index, int threadCount, int mode);
  ~CChannelHandler() override { destroyThread(); }
  int setSlot(int ms);
  int slotUs() const { return m_slot.load(); }
  int mode() const { return m_mode; }

  // The grid: the phase of thread index among count inside one slot.
  static uint64_t gridStart(uint64_t nowUs, int slotUs, int index, int count);
  // The sleep before the next pass; resynchronises next/pass when more than 20 slots off.
  static int64_t nextWait(int& pass, uint64_t& next, uint64_t nowUs, int slotUs, int index, int count);

 protected:
  bool canStart() const override { return m_slot.load() > 0 && m_threadCount > 0; }
  void onStart() override;
  void threadProc() override;

 private:
  void slotPass();
  void selectPass();

  std::atomic<int> m_slot{10000};
  int m_pass = 0;
  uint64_t m_next = 0;
  int m_mode;
};

class CFlowCtrlChannelHandler : public CSendThread {
 public:
  CFlowCtrlChannelHandler(int priority, int policy, int index, int threadCount);
  ~CFlowCtrlChannelHandler() override { destroyThread(); }

 protected:
  void threadProc() override;
};

}  // namespace Flowmere
}  // namespace Velmora
