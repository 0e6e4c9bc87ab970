/*
 * Hands out device contexts that wrap an active painter for one frame, and remembers the size of
 * the last frame painted into each window. The process-wide table behind its mutex decides whether
 * a handle is live, so calls look a handle up there before reading it. A context is created, drawn
 * on and then released, but the window's size stays for later GetWindowRect calls.
 */
#include "win/Gdi.h"

#include <map>
#include <mutex>
#include <set>

#include "GdiContext.h"

namespace win {
namespace {

struct Size {
  int width = 0;
  int height = 0;
};

// Live contexts, and the last frame size painted into each window. One process-wide table:
// drawing threads of several players use it at once.
class ContextTable {
 public:
  static ContextTable& instance() {
    static ContextTable* table = new ContextTable;  // outlives drawing threads still running at exit
    return *table;
  }
  void add(HDC__* dc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live.insert(dc);
    m_sizes[dc->hwnd] = Size{dc->width, dc->height};
  }
  void remove(HDC__* dc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The size stays in m_sizes, so the window can still be measured between frames.
    m_live.erase(dc);
  }
  bool live(HDC__* dc) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.count(dc) != 0;
  }
  bool size(HWND hwnd, Size* out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sizes.find(hwnd);
    if (it == m_sizes.end()) return false;
    *out = it->second;
    return true;
  }

 private:
  mutable std::mutex m_mutex;
  std::set<HDC__*> m_live;
  std::map<HWND, Size> m_sizes;
};

}  // namespace

// Looks up the pointer value alone, so a released handle is turned away without reading its
// memory.
HDC__* liveContext(HDC hdc) { return hdc && ContextTable::instance().live(hdc) ? hdc : nullptr; }

HDC CreatePaintDC(QPainter* painter, HWND hwnd) {
  if (!painter || !painter->isActive() || !painter->device()) return nullptr;
  auto* dc = new HDC__;
  dc->painter = painter;
  dc->hwnd = hwnd;
  dc->width = painter->device()->width();
  dc->height = painter->device()->height();
  ContextTable::instance().add(dc);
  return dc;
}

void ReleasePaintDC(HDC hdc) {
  if (!liveContext(hdc)) return;
  // Must come before the delete: otherwise the selection counts of this context's objects would
  // stay above zero and DeleteObject would keep refusing them.
  dropSelections(hdc);
  ContextTable::instance().remove(hdc);
  delete hdc;
}

QPainter* PainterOf(HDC hdc) {
  HDC__* dc = liveContext(hdc);
  return dc ? dc->painter : nullptr;
}

}  // namespace win

bool GetWindowRect(HWND hwnd, RECT* rect) {
  win::Size size;
  // An unknown window, one that has had no paint context yet, returns false and leaves rect
  // untouched.
  if (!rect || !win::ContextTable::instance().size(hwnd, &size)) return false;
  rect->left = 0;
  rect->top = 0;
  rect->right = size.width;
  rect->bottom = size.height;
  return true;
}
