// The drawing calls of the GDI stand-in: each works on the painter of a live device context.
#include <QFont>
#include <QString>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GdiContext.h"
#include "win/Testing.h"

namespace {

// Text height in pixels when the selected font gives none: no font selected, or a font height of
// 0.
constexpr int kSystemFontPixels = 16;

// Live created objects, the count the test controls read and the optional call log. One table
// for the process: several drawing threads use it at once.
class ObjectTable {
 public:
  static ObjectTable& instance() {
    static ObjectTable* table = new ObjectTable;  // outlives drawing threads still running at exit
    return *table;
  }
  HGDIOBJ add(HGDIOBJ o) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live.insert(o);
    return o;
  }
  bool live(HGDIOBJ o) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stock objects are never put in m_live, so their flag has to count as live here.
    return o && (o->stock || m_live.count(o) != 0);
  }
  // Removes o unless it is selected somewhere; false when it was not removed.
  bool remove(HGDIOBJ o) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refusing while the selection count is above zero keeps a context's slot from pointing at
    // freed memory. Stock objects are refused too, as they are not in m_live.
    if (!m_live.count(o) || o->selections.load() > 0) return false;
    m_live.erase(o);
    return true;
  }
  int count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_live.size());
  }
  void setRecording(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
    if (!on) m_log.clear();
  }
  void record(HWND hwnd, std::string call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tests the flag under the same lock that setRecording takes, so no call slips into the log
    // after recording has stopped and cleared it.
    if (m_recording) m_log[hwnd].push_back(std::move(call));
  }
  std::vector<std::string> log(HWND hwnd) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_log.find(hwnd);
    // Returns a copy, so the caller can read it while drawing threads go on logging. A window
    // without entries gives an empty list.
    return it == m_log.end() ? std::vector<std::string>() : it->second;
  }
  void clearLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::set<HGDIOBJ> m_live;
  bool m_recording = false;
  std::map<HWND, std::vector<std::string>> m_log;
};

HGDIOBJ__* stockObject(int which) {
  static HGDIOBJ__ whiteBrush, nullBrush, dcBrush, blackPen, dcPen, systemFont;
  static std::once_flag once;
  // Several drawing threads may ask for their first stock object together; call_once lets one fill
  // in the fields while the others wait.
  std::call_once(once, [] {
    for (HGDIOBJ__* o : {&whiteBrush, &nullBrush, &dcBrush, &blackPen, &dcPen, &systemFont}) o->stock = true;
    whiteBrush.kind = nullBrush.kind = dcBrush.kind = HGDIOBJ__::Kind::Brush;
    nullBrush.nullBrush = true;
    // The colour field starts as 0, which is black, so the white brushes need it set. The pens
    // keep that 0 and the default width of 1.
    whiteBrush.color = dcBrush.color = RGB(255, 255, 255);
    blackPen.kind = dcPen.kind = HGDIOBJ__::Kind::Pen;
    systemFont.kind = HGDIOBJ__::Kind::Font;
  });
  switch (which) {
    case WHITE_BRUSH: return &whiteBrush;
    case NULL_BRUSH: return &nullBrush;
    case DC_BRUSH: return &dcBrush;
    case BLACK_PEN: return &blackPen;
    case DC_PEN: return &dcPen;
    case SYSTEM_FONT: return &systemFont;
    // An unknown number gives null, which SelectObject then refuses.
    default: return nullptr;
  }
}

// What a fresh context has selected of an object's kind.
HGDIOBJ defaultOf(HGDIOBJ__::Kind kind) {
  switch (kind) {
    case HGDIOBJ__::Kind::Font: return stockObject(SYSTEM_FONT);
    case HGDIOBJ__::Kind::Pen: return stockObject(BLACK_PEN);
    case HGDIOBJ__::Kind::Brush: break;
  }
  // Brushes end up here from the switch, so each path returns an object.
  return stockObject(WHITE_BRUSH);
}

std::string colorText(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// How the call log names an object.
std::string objectText(HGDIOBJ o) {
  // Stock objects are matched by address before the kind is looked at, because they carry a kind
  // as well: BLACK_PEN would otherwise be logged as "pen 1 0,0,0".
  if (o == stockObject(NULL_BRUSH)) return "NULL_BRUSH";
  if (o == stockObject(WHITE_BRUSH)) return "WHITE_BRUSH";
  if (o == stockObject(BLACK_PEN)) return "BLACK_PEN";
  if (o == stockObject(SYSTEM_FONT)) return "SYSTEM_FONT";
  if (o == stockObject(DC_BRUSH)) return "DC_BRUSH";
  if (o == stockObject(DC_PEN)) return "DC_PEN";
  if (!o) return "null";
  switch (o->kind) {
    case HGDIOBJ__::Kind::Font: return "font " + std::to_string(o->fontHeight);
    case HGDIOBJ__::Kind::Pen:
      // A red pen of width 3 becomes "pen 3 255,0,0".
      return "pen " + std::to_string(o->penWidth) + " " + colorText(o->color);
    case HGDIOBJ__::Kind::Brush: return "brush";
  }
  return "?";
}

void record(HWND hwnd, const std::string& call) { ObjectTable::instance().record(hwnd, call); }

// Gives the context's field for the object's kind by reference, so SelectObject can read the old
// selection and write the new one through it. The object must not be null.
HGDIOBJ& slotOf(HDC__* dc, HGDIOBJ o) {
  switch (o->kind) {
    case HGDIOBJ__::Kind::Font: return dc->font;
    case HGDIOBJ__::Kind::Pen: return dc->pen;
    case HGDIOBJ__::Kind::Brush: break;
  }
  return dc->brush;
}

void deselect(HGDIOBJ o) {
  // Selecting a stock object adds nothing to its count, so nothing is taken off here either.
  if (o && !o->stock) o->selections.fetch_sub(1);
}

QString textOf(LPCWSTR text, int count) {
  // A negative count means the text ends with a zero character, so its length is counted first. A
  // count of zero or more is used as given, and the text then needs no terminator.
  if (count < 0) {
    count = 0;
    while (text[count]) ++count;
  }
  return QString::fromUtf16(text, count);
}

QPen painterPen(const HDC__* dc) {
  const HGDIOBJ p = dc->pen;
  // An empty slot stands for the stock black pen, so it must draw just as that pen would.
  if (!p) return QPen(Qt::black, 1);
  const COLORREF c = p->color;
  // Widths below 1 are raised to 1, so a pen created with width 0 still draws a line one unit
  // wide.
  return QPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), p->penWidth < 1 ? 1 : p->penWidth);
}

QBrush painterBrush(const HDC__* dc) {
  const HGDIOBJ b = dc->brush;
  if (!b) return QBrush(Qt::white);
  // The null brush leaves the inside of a shape unfilled, so what was painted before shows
  // through.
  if (b->nullBrush) return Qt::NoBrush;
  return QBrush(QColor(GetRValue(b->color), GetGValue(b->color), GetBValue(b->color)));
}

}  // namespace

namespace win {

void dropSelections(HDC__* dc) {
  // Each slot's count is given back before the slot is emptied. After this the objects can be
  // deleted, unless another context still has them selected.
  for (HGDIOBJ* slot : {&dc->font, &dc->pen, &dc->brush}) {
    deselect(*slot);
    *slot = nullptr;
  }
}

}  // namespace win

namespace Win {
namespace Testing {

void recordGdiCalls(bool on) { ObjectTable::instance().setRecording(on); }
std::vector<std::string> gdiCalls(HWND hwnd) { return ObjectTable::instance().log(hwnd); }
void clearGdiCalls() { ObjectTable::instance().clearLog(); }
int liveGdiObjects() { return ObjectTable::instance().count(); }

}  // namespace Testing
}  // namespace Win

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  HDC__* dc = win::liveContext(hdc);
  if (!dc) return CLR_INVALID;
  record(dc->hwnd, "SetTextColor(" + colorText(color) + ")");
  const COLORREF old = dc->textColor;
  dc->textColor = color;
  return old;
}

int SetBkMode(HDC hdc, int mode) {
  HDC__* dc = win::liveContext(hdc);
  // Tested before logging, so a refused call leaves no entry. The result 0 marks the failure.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  record(dc->hwnd, std::string("SetBkMode(") + (mode == TRANSPARENT ? "TRANSPARENT" : "OPAQUE") + ")");
  const int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

HGDIOBJ GetStockObject(int which) { return stockObject(which); }

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  HDC__* dc = win::liveContext(hdc);
  // live() also rejects null, which slotOf relies on when it reads the object's kind.
  if (!dc || !ObjectTable::instance().live(object)) return nullptr;
  record(dc->hwnd, "SelectObject(" + objectText(object) + ")");
  HGDIOBJ& slot = slotOf(dc, object);
  HGDIOBJ old = slot;
  // Selecting the same object again is logged but leaves its count alone, so one slot never counts
  // twice.
  if (old == object) return old;
  deselect(old);
  if (!object->stock) {
    object->selections.fetch_add(1);
    // Remembered so that a later delete, which gets no context, can be logged under this window.
    object->lastWindow = dc->hwnd;
  }
  slot = object;
  // An empty slot is reported as the stock object it stands for. The caller can therefore keep the
  // result and select it again after drawing, which frees its own object for deletion.
  return old ? old : defaultOf(object->kind);
}

bool DeleteObject(HGDIOBJ object) {
  if (!object || object->stock) return false;
  // An object that was never selected into a context still has window 0 here, and its delete is
  // logged there.
  const HWND window = object->lastWindow;
  const std::string name = objectText(object);
  if (!ObjectTable::instance().remove(object)) {
    // The refusal is logged with its own ending, so a test can tell a delete that came while the
    // object was selected from one that worked.
    record(window, "DeleteObject(" + name + ") refused");
    return false;
  }
  record(window, "DeleteObject(" + name + ")");
  delete object;
  return true;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto* o = new HGDIOBJ__;
  o->kind = HGDIOBJ__::Kind::Font;
  o->fontHeight = int(font->lfHeight);
  // From here the object counts in liveGdiObjects() until DeleteObject removes it; the caller owns
  // it.
  return ObjectTable::instance().add(o);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto* o = new HGDIOBJ__;
  o->kind = HGDIOBJ__::Kind::Pen;
  o->penStyle = style;
  o->penWidth = width;
  o->color = color;
  return ObjectTable::instance().add(o);
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, unsigned format) {
  HDC__* dc = win::liveContext(hdc);
  if (!dc || !text || !rect) return 0;
  const QString s = textOf(text, count);
  record(dc->hwnd, "DrawTextW(\"" + s.toStdString() + "\"," + std::to_string(rect->left) + "," +
                       std::to_string(rect->top) + "," + std::to_string(rect->right) + "," +
                       std::to_string(rect->bottom) + "," + std::to_string(format) + ")");
  QPainter* p = dc->painter;
  // With no font selected this is 0, which leads to the 16 pixel default below. Heights of -14 and
  // 14 both give 14 pixels.
  const int height = dc->font ? dc->font->fontHeight : 0;
  QFont f = p->font();
  // Windows reads a negative height as the character height, a positive one as the cell height.
  f.setPixelSize(height == 0 ? kSystemFontPixels : (height < 0 ? -height : height));
  // Font and pen are changed only between save and restore, so the painter's owner finds its own
  // settings unchanged.
  p->save();
  p->setFont(f);
  p->setPen(QColor(GetRValue(dc->textColor), GetGValue(dc->textColor), GetBValue(dc->textColor)));
  // The Windows rectangle holds edges while QRect takes a size: 16,297,331,331 becomes a box at
  // 16,297 that is 315 wide and 34 high.
  const QRect r(int(rect->left), int(rect->top), int(rect->right - rect->left), int(rect->bottom - rect->top));
  // Comes after setFont, because the text is measured with the painter's current font, and before
  // drawText, because the fill would cover the letters.
  if (dc->bkMode == OPAQUE) p->fillRect(p->boundingRect(r, Qt::AlignLeft | Qt::AlignTop, s), Qt::white);
  // Without DT_SINGLELINE the text wraps at the width of the rectangle.
  const int flags = Qt::AlignLeft | Qt::AlignTop | ((format & DT_SINGLELINE) ? Qt::TextSingleLine : Qt::TextWordWrap);
  QRect drawn;
  p->drawText(r, flags, s, &drawn);
  p->restore();
  // The height the text took up, as measured by Qt while drawing; 0 is also the result for a dead
  // context or a null argument.
  return drawn.height();
}

bool Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  HDC__* dc = win::liveContext(hdc);
  if (!dc) return false;
  record(dc->hwnd, "Ellipse(" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) +
                       "," + std::to_string(bottom) + ")");
  QPainter* p = dc->painter;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(painterPen(dc));
  p->setBrush(painterBrush(dc));
  // Right and bottom are turned into a size: 10,10,30,20 gives an ellipse 20 wide and 10 high.
  p->drawEllipse(QRect(left, top, right - left, bottom - top));
  p->restore();
  return true;
}
