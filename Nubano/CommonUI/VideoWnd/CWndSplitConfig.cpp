/*
 * Keeps the window layouts of the video grid and carries them between memory and an XML file. The
 * constructor fills in the built-in layouts and then calls load(), which reads the working file or
 * else the backup into a scratch array and replaces the normal layouts only once all of them have
 * passed isUsable(). makeLayout() derives the built-in layouts from their large windows.
 * readSplit() and writeSplit() are the two sides of the file format, so their attribute names and
 * cell order must change together.
 */
#include "CommonUI/VideoWnd/CWndSplitConfig.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "Common/NbLog.h"
#include "ovk/pugixml.h"

namespace xml = ovk::pugi;

const char* const CWndSplitConfig::kFileName = "WndSplit.xml";
const char* const CWndSplitConfig::kBackupFolder = "./BackupCfgFiles/";

namespace {

const char kRoot[] = "WndSplit";
const char kNormal[] = "NormalSplit";
const char kCustom[] = "CustomSplit";
const char kRmLastThree[] = "RMLastThree";
const char kPbLastThree[] = "PBLastThree";
const char* const kMasters[] = {"MasterSplit_0", "MasterSplit_1", "MasterSplit_2"};

// One window of a built-in layout, in cells: [x1, x2) x [y1, y2).
struct WindowRect {
  int x1, y1, x2, y2;
};

// A grid of rows x cols with the given windows; the rest of the grid is made of 1x1 windows
// in cell order.
SplitInfo_t makeLayout(int rows, int cols, std::initializer_list<WindowRect> large) {
  SplitInfo_t s;
  s.row = rows;
  s.col = cols;
  // Each cell starts as its own 1x1 window. Cell k lies in column k % cols and row k / cols, so
  // cell 5 of a 3-column grid covers [2, 3) x [1, 2).
  for (int k = 0; k < rows * cols; ++k) s.cells[k] = {false, 0, k % cols, k / cols, k % cols + 1, k / cols + 1};
  // Each covered cell gets the rectangle of the whole large window, from which the next loop finds
  // the top-left one. With {0, 0, 2, 2} in a 3x3 grid, cells 0, 1, 3 and 4 share a rectangle, only
  // cell 0 of them is enabled, and count becomes 1 + 5 = 6.
  for (const WindowRect& w : large) {
    for (int y = w.y1; y < w.y2; ++y)
      for (int x = w.x1; x < w.x2; ++x) s.cells[y * cols + x] = {false, 1, w.x1, w.y1, w.x2, w.y2};
  }
  for (int k = 0; k < rows * cols; ++k) {
    SplitWndInfo_t& c = s.cells[k];
    // A window starts in its top-left cell; the other cells it covers stay disabled.
    c.enable = c.x1 == k % cols && c.y1 == k / cols;
    if (c.enable) ++s.count;
  }
  return s;
}

// The XML library takes the path as bytes. The callers use constData() of the temporary within one
// expression, because the pointer dies with it.
QByteArray localPath(const QString& path) { return QFile::encodeName(path); }

// OutOfMemory is separate from Unusable because it says nothing about the file's content: load()
// then gives up without putting the backup in the working file's place.
enum class ReadResult { Usable, OutOfMemory, Unusable };

// A missing attribute reads as 0, which isUsable() refuses for row, col and count.
int intAttribute(const xml::xml_node& node, const char* name) { return node.attribute(name).as_int(0); }

// Reads one "Split"; false when it holds more cells than its grid or than a layout can.
bool readSplit(const xml::xml_node& node, SplitInfo_t& split) {
  split = SplitInfo_t();
  split.row = intAttribute(node, "row");
  split.col = intAttribute(node, "col");
  split.count = intAttribute(node, "count");
  // Negative sizes count as 0 and the product is taken in 64 bits, so that absurd numbers in the
  // file cannot overflow before isUsable() sees them.
  const long long grid = (long long)std::max(split.row, 0) * std::max(split.col, 0);
  int k = 0;
  for (xml::xml_node cell = node.first_child(); cell; cell = cell.next_sibling()) {
    if (cell.type() != xml::node_element) continue;
    // Tested before the write below, since the file decides how many elements there are and cells
    // has a fixed size. A layout with fewer elements than its grid passes here; its remaining
    // cells stay disabled.
    if (k >= grid || k >= SplitInfo_t::kMaxCells) return false;
    SplitWndInfo_t& c = split.cells[k++];
    c.enable = cell.attribute("enable").as_bool(false);
    c.combine = intAttribute(cell, "combine");
    c.x1 = intAttribute(cell, "x1");
    c.y1 = intAttribute(cell, "y1");
    c.x2 = intAttribute(cell, "x2");
    c.y2 = intAttribute(cell, "y2");
  }
  return true;
}

// Reads up to `limit` consecutive layouts from the "Split" children of a section.
int readSection(const xml::xml_node& section, SplitInfo_t* splits, int limit, bool& wellFormed) {
  int n = 0;
  for (xml::xml_node child = section.child("Split"); child && n < limit; child = child.next_sibling("Split")) {
    // A rejected layout still uses up its index, so the later ones keep their places. wellFormed
    // is only ever cleared here; the caller sets it to true first.
    if (!readSplit(child, splits[n++])) wellFormed = false;
  }
  return n;
}

// Reads and checks all normal layouts of one file. The array is overwritten even when the result
// is Unusable, so callers pass a scratch array and not the live layouts.
ReadResult readNormalSplits(const QString& path, SplitInfo_t (&splits)[CWndSplitConfig::kNormalSplitCount]) {
  xml::xml_document doc;
  const xml::xml_parse_result parsed =
      doc.load_file(localPath(path).constData(), xml::parse_default, xml::encoding_auto);
  if (parsed.status == xml::status_out_of_memory) return ReadResult::OutOfMemory;
  if (!parsed) {
    NB_LOG(4, "CWndSplitConfig::load", "%s not read: %s", localPath(path).constData(), parsed.description());
    return ReadResult::Unusable;
  }
  const xml::xml_node normal = doc.child(kRoot).child(kNormal);
  if (!normal) {
    NB_LOG(4, "CWndSplitConfig::load", "%s has no %s/%s", localPath(path).constData(), kRoot, kNormal);
    return ReadResult::Unusable;
  }
  // Clears what an earlier file left in the array. A file with fewer layouts than needed then
  // leaves empty ones at the end, and isUsable() refuses those for having no rows.
  for (SplitInfo_t& s : splits) s = SplitInfo_t();
  bool wellFormed = true;
  readSection(normal, splits, CWndSplitConfig::kNormalSplitCount, wellFormed);
  for (int i = 0; i < CWndSplitConfig::kNormalSplitCount && wellFormed; ++i) {
    if (!CWndSplitConfig::isUsable(splits[i])) {
      NB_LOG(4, "CWndSplitConfig::load", "%s: layout %d refused (%d x %d, %d windows)", localPath(path).constData(),
             i, splits[i].row, splits[i].col, splits[i].count);
      return ReadResult::Unusable;
    }
  }
  if (!wellFormed) {
    NB_LOG(4, "CWndSplitConfig::load", "%s: a layout holds more cells than its grid", localPath(path).constData());
    return ReadResult::Unusable;
  }
  return ReadResult::Usable;
}

// The node is a light handle passed by value; appending to it changes the document itself.
void writeSplit(xml::xml_node section, const SplitInfo_t& split) {
  xml::xml_node node = section.append_child("Split");
  node.append_attribute("row") = split.row;
  node.append_attribute("col") = split.col;
  node.append_attribute("count") = split.count;
  // An empty layout has 0 rows and 0 columns and is written without any "Wnd" element.
  const int cells = std::min(std::max(split.row, 0) * std::max(split.col, 0), int(SplitInfo_t::kMaxCells));
  for (int k = 0; k < cells; ++k) {
    const SplitWndInfo_t& c = split.cells[k];
    xml::xml_node wnd = node.append_child("Wnd");
    // For the reader of the file only: readSplit() goes by the order of the elements and ignores
    // the id.
    wnd.append_attribute("id") = k;
    wnd.append_attribute("enable") = c.enable ? "true" : "false";
    wnd.append_attribute("combine") = c.combine;
    wnd.append_attribute("x1") = c.x1;
    wnd.append_attribute("y1") = c.y1;
    wnd.append_attribute("x2") = c.x2;
    wnd.append_attribute("y2") = c.y2;
  }
}

template <class Range>
void writeSection(xml::xml_node root, const char* name, const Range& splits) {
  xml::xml_node section = root.append_child(name);
  for (const SplitInfo_t& s : splits) writeSplit(section, s);
}

}  // namespace

CWndSplitConfig* CWndSplitConfig::instance() {
  static CWndSplitConfig store;
  return &store;
}

CWndSplitConfig::CWndSplitConfig() {
  // Must come before load(), which leaves the layouts untouched when it fails.
  builtInNormalSplits(normalSplits);
  load();
}

// The order is fixed: GridLayout picks layouts by these indices, and the file stores them in the
// same order.
void CWndSplitConfig::builtInNormalSplits(SplitInfo_t (&splits)[kNormalSplitCount]) {
  splits[0] = makeLayout(1, 1, {});
  splits[1] = makeLayout(2, 2, {});
  splits[2] = makeLayout(3, 3, {{0, 0, 2, 2}});  // 6: one large and five small
  splits[3] = makeLayout(4, 4, {{0, 0, 3, 3}});  // 8: one large and seven small
  splits[4] = makeLayout(3, 3, {});
  splits[5] = makeLayout(4, 4, {{1, 1, 3, 3}});  // 13: one large in the middle
  splits[6] = makeLayout(4, 4, {});
  splits[7] = makeLayout(5, 5, {});
  splits[8] = makeLayout(6, 6, {});
  splits[9] = makeLayout(7, 7, {});
  splits[10] = makeLayout(8, 8, {});
}

bool CWndSplitConfig::isUsable(const SplitInfo_t& split) {
  // Bounding each side first keeps the product below at 64 x 64 at most, so it cannot overflow.
  if (split.row < 1 || split.col < 1 || split.row > SplitInfo_t::kMaxCells || split.col > SplitInfo_t::kMaxCells)
    return false;
  const int cells = split.row * split.col;
  if (cells > SplitInfo_t::kMaxCells || split.count < 1 || split.count > cells) return false;
  // The grid's first window always takes cell 0.
  if (!split.cells[0].enable) return false;
  int enabled = 0;
  for (int k = 0; k < cells; ++k) {
    const SplitWndInfo_t& c = split.cells[k];
    if (!c.enable) continue;
    if (c.x1 < 0 || c.y1 < 0 || c.x2 > split.col || c.y2 > split.row || c.x1 >= c.x2 || c.y1 >= c.y2) return false;
    ++enabled;
  }
  // More enabled cells than windows are accepted, as GridLayout::windowCells() takes just the
  // first count of them. Fewer would leave windows without a cell of their own.
  return enabled >= split.count;
}

const SplitInfo_t* CWndSplitConfig::get(int index) const {
  if (index < 0 || index >= kNormalSplitCount) return nullptr;
  return &normalSplits[index];
}

bool CWndSplitConfig::load() {
  const QString working = QStringLiteral("./") + kFileName;
  SplitInfo_t read[kNormalSplitCount];
  ReadResult result = readNormalSplits(working, read);
  if (result == ReadResult::OutOfMemory) return false;
  if (result == ReadResult::Unusable) {
    const QString backup = QString::fromLatin1(kBackupFolder) + kFileName;
    if (!QFile::exists(backup) || readNormalSplits(backup, read) != ReadResult::Usable) {
      // The broken working file stays where it is; the grid keeps the built-in layouts.
      NB_LOG(4, "CWndSplitConfig::load", "no usable layout file; built-in layouts used");
      return false;
    }
    // QFile::copy() does not overwrite, so the broken file has to go first. If the copy fails, the
    // layouts already read from the backup are still used below.
    if (QFile::exists(working)) QFile::remove(working);
    if (!QFile::copy(backup, working))
      NB_LOG(4, "CWndSplitConfig::load", "backup not copied to %s", localPath(working).constData());
  }
  // Reached only with a full, checked set, so the live layouts never mix two sources.
  std::copy(std::begin(read), std::end(read), std::begin(normalSplits));
  return true;
}

bool CWndSplitConfig::save() const {
  xml::xml_document doc;
  xml::xml_node decl = doc.append_child(xml::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  xml::xml_node root = doc.append_child(kRoot);
  // The sequence of the "Split" elements is the layout index when the file is read back.
  writeSection(root, kNormal, normalSplits);
  writeSection(root, kCustom, customSplits);
  writeSection(root, kRmLastThree, rmLastThree);
  root.child(kRmLastThree).append_attribute("count") = rmLastThreeCount;
  writeSection(root, kPbLastThree, pbLastThree);
  root.child(kPbLastThree).append_attribute("count") = pbLastThreeCount;
  const SplitInfo_t* masters[] = {&masterSplit0, &masterSplit1, &masterSplit2};
  // Each master layout gets an element of its own that holds a single "Split".
  for (int i = 0; i < 3; ++i) writeSplit(root.append_child(kMasters[i]), *masters[i]);
  const QString path = QDir::currentPath() + "/" + kFileName;
  return doc.save_file(localPath(path).constData(), "\t", xml::format_default, xml::encoding_utf8);
}
