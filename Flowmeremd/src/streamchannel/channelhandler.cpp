/*
 * Runs the threads that serve stream channels, each thread owning a list of channels and their
 * callbacks. Adding a channel starts the thread if none is running; a pass calls the channels'
 * callbacks and drops closed ones, and the thread ends when its last channel goes. Slotted threads
 * sleep to a fixed time grid, select threads wait for writable sockets, and paced threads pass
 * about every millisecond. Callbacks that send run with the list mutex released.
 */
#include "streamchannel/channelhandler.h"

#include <map>
#include <vector>

#include "Tessel/Time.h"
#include "log.h"
#include "streamchannel/streamchannel.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

void CChannelList::add(const Memory::TSharedPtr<CStreamChannel>& channel, const ChannelProcs& procs) {
  Entry* e = new Entry;
  e->channel = channel;
  e->procs = procs;
  m_items.append(e);
  count.store(static_cast<int>(m_items.size()));
}

void CChannelList::remove(Entry* e) {
  m_items.remove(e);
  delete e;
  count.store(static_cast<int>(m_items.size()));
}

// Removing from the end means no entry has to be moved into a gap.
void CChannelList::clear() {
  while (m_items.size()) remove(m_items[m_items.size() - 1]);
}

CSendThread::CSendThread(const char* name, int priority, int policy, int index, int threadCount)
    : Tessel::CThread(name, priority, policy), m_index(index), m_threadCount(threadCount) {}

// Derived destructors call destroyThread() as well: threadProc is virtual, so the thread must have
// ended before the derived part is gone.
CSendThread::~CSendThread() { destroyThread(); }

int CSendThread::addChannel(const Memory::TSharedPtr<CStreamChannel>& channel, const ChannelProcs& procs) {
  {
    // The entry is listed before the thread is checked, so a newly started thread finds it on its
    // first pass.
    Tessel::CMutexGuard g(m_listMutex);
    m_list.add(channel, procs);
  }
  // One thread per handler: an ending thread (its last channel closed) is joined before the next
  // starts, so a channel added meanwhile is never left without a thread.
  Tessel::CMutexGuard s(m_startMutex);
  if (!isThreadOver() && looping()) return 0;
  if (!canStart()) return -1;
  destroyThread();
  // No thread runs at this point, so onStart() may set the plain fields that the thread uses
  // later.
  onStart();
  return createThread() ? 0 : -1;
}

void CSendThread::dump(int channel, int stream) {
  Tessel::CMutexGuard g(m_listMutex);
  for (size_t i = 0; i < m_list.size(); ++i) m_list[i]->procs.dumpProc(channel, stream);
}

void CSendThread::stop() {
  {
    Tessel::CMutexGuard s(m_startMutex);
    destroyThread();
  }
  // These references keep each channel alive until it has been told, after the list has let go of
  // it.
  std::vector<Memory::TSharedPtr<CStreamChannel>> dropped;
  {
    Tessel::CMutexGuard g(m_listMutex);
    for (size_t i = 0; i < m_list.size(); ++i) dropped.push_back(m_list[i]->channel);
    m_list.clear();
  }
  // Outside the list mutex: a channel's own mutex comes first in every other path.
  for (auto& c : dropped)
    if (c && c->internal()) c->internal()->detached();
}

bool CSendThread::handleAll() {
  Tessel::CMutexGuard g(m_listMutex);
  for (size_t i = 0; i < m_list.size();) {
    CChannelList::Entry* e = m_list[i];
    // Starts as closed, so a handleProc that does not write a state has its channel dropped.
    int state = StreamStateClosed;
    const Tessel::TFunction1<int, int&> proc = e->procs.handleProc;
    // Only this thread removes entries, so e stays valid while the list is open to others.
    m_listMutex.leave();
    proc(state);
    m_listMutex.enter();
    if (state == StreamStateClosed) {
      m_list.remove(e);  // the entry moved into its place is visited next
      if (m_list.size() == 0) {
        // Cancelled under the same lock that saw the list empty: a channel added afterwards finds
        // the thread ending and starts a new one.
        cancelThread();
        return false;
      }
      continue;
    }
    ++i;
  }
  return true;
}

// ---- slotted and socket-select threads ----

CChannelHandler::CChannelHandler(int priority, int policy, int index, int threadCount, int mode)
    : CSendThread("ChannelHandler", priority, policy, index, threadCount), m_mode(mode) {}

int CChannelHandler::setSlot(int ms) {
  m_slot.store(ms * 1000);
  return 0;
}

// Start of the current slot plus this thread's share of it, which spreads the threads over the
// slot. With now 25300, slot 10000, index 1 of 4: 20000 + 2500 = 22500.
uint64_t CChannelHandler::gridStart(uint64_t nowUs, int slotUs, int index, int count) {
  const uint64_t slot = static_cast<uint64_t>(slotUs);
  return nowUs / slot * slot + slot * static_cast<uint64_t>(index) / static_cast<uint64_t>(count);
}

// Time left until grid point next + (pass + 1) * slotUs. With next 20000, pass 1, slot 10000 and
// now 38000 it is 2000. A late thread gets a negative wait and catches up without sleeping; beyond
// 20 slots the grid restarts at now and one slot is waited.
int64_t CChannelHandler::nextWait(int& pass, uint64_t& next, uint64_t nowUs, int slotUs, int index, int count) {
  // 64-bit: hours of running keep the grid exact.
  int64_t wait = int64_t(pass + 1) * slotUs + int64_t(next) - int64_t(nowUs);
  if (wait < -20ll * slotUs || wait > 20ll * slotUs) {
    next = gridStart(nowUs, slotUs, index, count);
    pass = 0;
    wait = slotUs;
  }
  return wait;
}

void CChannelHandler::onStart() {
  m_pass = 0;
  m_next = gridStart(Tessel::CTime::getCurrentMicroSecond(), m_slot.load(), m_index, m_threadCount);
}

void CChannelHandler::threadProc() {
  while (looping()) {
    if (m_mode == ModeSelect) {
      selectPass();
    } else {
      slotPass();
    }
  }
}

void CChannelHandler::slotPass() {
  ++m_pass;
  if (!handleAll()) return;
  const int64_t wait = nextWait(m_pass, m_next, Tessel::CTime::getCurrentMicroSecond(), m_slot.load(), m_index,
                                m_threadCount);
  // Rounds down to whole milliseconds, 2700 giving 2. The error does not add up, since the next
  // wait is again measured from the grid.
  if (wait >= 1000) sleep(static_cast<unsigned>(wait / 1000));
}

void CChannelHandler::selectPass() {
  std::map<int, CChannelList::Entry*> bySock;
  {
    Tessel::CMutexGuard g(m_listMutex);
    for (size_t i = 0; i < m_list.size();) {
      CChannelList::Entry* e = m_list[i];
      ChannelState st;
      bool write = false;
      const int r = e->procs.stateProc(m_slot.load(), st, write);
      if (r == StreamStateClosed) {
        // Closed entries go before their sockets enter bySock, so the map holds no deleted entry.
        m_list.remove(e);
        if (m_list.size() == 0) {
          cancelThread();
          return;
        }
        continue;
      }
      if (r > 0 && write) {
        const int n = std::min<int>(st.sockCount, static_cast<int>(st.socks.size()));
        // emplace keeps the first channel for a socket that several report.
        for (int k = 0; k < n; ++k) bySock.emplace(st.socks[k], e);
      }
      ++i;
    }
  }
  if (bySock.empty()) {
    sleep(10);
    return;
  }
  std::vector<PollEntry> polls;
  for (auto& kv : bySock) polls.push_back(PollEntry{kv.first, PollOut, 0});
  int ready = pollSockets(polls.data(), static_cast<unsigned>(polls.size()), 20);
  if (ready <= 0) {
    sleep(10);  // nothing writable (or a wait error): no busy loop
    return;
  }
  for (size_t i = 0; i < polls.size() && ready > 0; ++i) {
    if (!polls[i].revents) continue;
    // Counting down the reported sockets ends the scan once the last of them is found.
    --ready;
    if (!(polls[i].revents & PollOut)) continue;
    CChannelList::Entry* e = bySock[polls[i].sock];
    int state = 0;
    Tessel::TFunction1<int, int&> proc;
    {
      Tessel::CMutexGuard g(m_listMutex);
      proc = e->procs.handleProc;
    }
    // The state is not used here; a closed channel is removed when stateProc reports it on a later
    // pass.
    proc(state);
  }
}

// ---- paced threads ----

CFlowCtrlChannelHandler::CFlowCtrlChannelHandler(int priority, int policy, int index, int threadCount)
    : CSendThread("FlowCtrlChannelHandler", priority, policy, index, threadCount) {}

void CFlowCtrlChannelHandler::threadProc() {
  while (looping()) {
    if (!handleAll()) break;
    sleep(1);
  }
}

}  // namespace Flowmere
}  // namespace Velmora
