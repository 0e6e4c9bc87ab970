// The grid's arithmetic and stores without a display: the split-layout file with its backup, the
// layout choice and cell geometry, the pane's record cache and where media files go.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "CommonUI/VideoWnd/CRecordDayCache.h"
#include "CommonUI/VideoWnd/CWndSplitConfig.h"
#include "CommonUI/VideoWnd/GridLayout.h"
#include "CommonUI/VideoWnd/MediaFiles.h"

namespace {

// Made on the first call and never deleted. Qt keeps references to argc and argv, so both have to
// live as long as the application and are static too.
QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "videownd_layout";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return a;
}

// Creates the parent folders first, so a backup path or the tmp folder needs no preparation. The
// file is closed on return, so its text is on disk before a store reads it.
void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failure here returns from this helper only: the test is marked failed, but the caller goes
  // on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// A file that can't be opened reads as empty, the same as a file with nothing in it.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A "Split" of rows x cols plain 1x1 windows.
QByteArray plainSplit(int rows, int cols, int count = -1) {
  // The count is written as given even when it disagrees with the cells, which is how the
  // malformed cases are built; -1 means rows * cols.
  QByteArray s = "<Split row=\"" + QByteArray::number(rows) + "\" col=\"" + QByteArray::number(cols) + "\" count=\"" +
                 QByteArray::number(count < 0 ? rows * cols : count) + "\">";
  // Cells run row by row, and x2 and y2 are exclusive: in a 1 x 2 split, cell 1 gets x1=1, y1=0,
  // x2=2, y2=1. With zero rows or columns the loop doesn't run, so there is no division by zero.
  for (int k = 0; k < rows * cols; ++k)
    s += "<Wnd id=\"" + QByteArray::number(k) + "\" enable=\"true\" combine=\"0\" x1=\"" +
         QByteArray::number(k % cols) + "\" y1=\"" + QByteArray::number(k / cols) + "\" x2=\"" +
         QByteArray::number(k % cols + 1) + "\" y2=\"" + QByteArray::number(k / cols + 1) + "\"/>";
  return s + "</Split>";
}

// A file of 11 layouts of 2 x 2 (so its layouts are told apart from the built-in ones), with the
// given Split texts replacing the first ones.
QByteArray layoutFile(const QList<QByteArray>& first = {}) {
  // The filler is 1 row by 2 columns with count 2. The tests look for that 2 at indexes 1 and 6,
  // where the built-in layouts have 4 and 16, to see that a file was really used.
  QByteArray body;
  for (int i = 0; i < CWndSplitConfig::kNormalSplitCount; ++i) body += i < first.size() ? first[i] : plainSplit(1, 2);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><WndSplit><NormalSplit>" + body + "</NormalSplit></WndSplit>";
}

// Runs in a folder of its own, made the current folder as start-up does with the program folder.
class SplitStoreTest : public ::testing::Test {
 protected:
  // The previous folder is noted before the change, since the store is given no path and finds its
  // files from the current folder.
  void SetUp() override {
    app();
    m_previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
  }
  // Goes back before m_dir is destroyed, so the process doesn't stand in a folder that is being
  // removed.
  void TearDown() override { QDir::setCurrent(m_previous); }
  QString working() const { return m_dir.filePath("WndSplit.xml"); }
  QString backup() const { return m_dir.filePath("BackupCfgFiles/WndSplit.xml"); }

  QTemporaryDir m_dir;
  QString m_previous;
};

// Compares all kMaxCells cells, including those past row * col, so values left over in unused
// cells count as a difference too.
bool sameLayout(const SplitInfo_t& a, const SplitInfo_t& b) {
  if (a.row != b.row || a.col != b.col || a.count != b.count) return false;
  for (int k = 0; k < SplitInfo_t::kMaxCells; ++k) {
    const SplitWndInfo_t &x = a.cells[k], &y = b.cells[k];
    if (x.enable != y.enable || x.combine != y.combine || x.x1 != y.x1 || x.y1 != y.y1 || x.x2 != y.x2 || x.y2 != y.y2)
      return false;
  }
  return true;
}

}  // namespace

// --- the split-layout store ---

TEST_F(SplitStoreTest, ShippedFileAndBackupHoldTheBuiltInLayouts) {
  // Needs NB_SOURCE_DIR in the environment. Without it the path starts at the root folder and the
  // copy below is expected to fail, ending the test.
  const QString shipped = qEnvironmentVariable("NB_SOURCE_DIR") + "/Nubano/resources/";
  ASSERT_TRUE(QFile::copy(shipped + "WndSplit.xml", working()));
  // No load() is called here or in the next tests that only use get(): the store has to have read
  // its file by the time get() answers.
  CWndSplitConfig store;
  SplitInfo_t builtIn[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(builtIn);
  for (int i = 0; i < CWndSplitConfig::kNormalSplitCount; ++i) EXPECT_TRUE(sameLayout(*store.get(i), builtIn[i])) << i;
  // A comparison of bytes, so even a difference in white space between the two shipped files
  // fails.
  EXPECT_EQ(readFile(shipped + "WndSplit.xml"), readFile(shipped + "BackupCfgFiles/WndSplit.xml"));
}

// Checks rows, columns and counts for the listed layouts only, then the tiling of all of them,
// including those the table leaves out.
TEST(SplitLayouts, BuiltInLayoutsTileTheirGridWithTheCountsTheGridReaches) {
  SplitInfo_t layouts[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(layouts);
  // A count below rows * cols comes from a merged window: 6 windows on 3 x 3 are one of 2 x 2
  // cells plus 5 single ones, and 8 on 4 x 4 are one of 3 x 3 plus 7.
  const struct {
    int index, rows, cols, count;
  } reached[] = {{0, 1, 1, 1}, {1, 2, 2, 4}, {2, 3, 3, 6}, {3, 4, 4, 8}, {4, 3, 3, 9}, {6, 4, 4, 16}};
  for (const auto& r : reached) {
    const SplitInfo_t& s = layouts[r.index];
    EXPECT_EQ(s.row, r.rows) << r.index;
    EXPECT_EQ(s.col, r.cols) << r.index;
    EXPECT_EQ(s.count, r.count) << r.index;
  }
  for (int i = 0; i < CWndSplitConfig::kNormalSplitCount; ++i) {
    const SplitInfo_t& s = layouts[i];
    // Has to come before the counting below, which uses the rectangles as indexes into a vector of
    // row * col entries; an unusable layout ends the test here.
    ASSERT_TRUE(CWndSplitConfig::isUsable(s)) << i;
    // Every cell is covered by exactly one window's rectangle.
    std::vector<int> covered(s.row * s.col, 0);
    int windows = 0;
    for (int k = 0; k < s.row * s.col; ++k) {
      const SplitWndInfo_t& c = s.cells[k];
      // A disabled cell is no window of its own; it has to be covered by the rectangle of another
      // one.
      if (!c.enable) continue;
      ++windows;
      // The right and bottom bounds are exclusive, so a plain window with x1=1 and x2=2 covers
      // column 1 alone.
      for (int y = c.y1; y < c.y2; ++y)
        for (int x = c.x1; x < c.x2; ++x) ++covered[y * s.col + x];
    }
    EXPECT_EQ(windows, s.count) << i;
    // A 0 is a gap between windows and a 2 is an overlap.
    for (int n : covered) EXPECT_EQ(n, 1) << i;
  }
}

TEST_F(SplitStoreTest, ReadsElevenSplitsSkippingOtherElementsAndReadsEnableWords) {
  QList<QByteArray> first;
  // Cell 1 without "enable", cell 2 "yes", cell 3 "1": window count 3 leaves the layout usable.
  first << "<Split row=\"2\" col=\"2\" count=\"3\"><Wnd x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" enable=\"TRUE\"/>"
           "<Wnd x1=\"1\" y1=\"0\" x2=\"2\" y2=\"1\"/><Wnd enable=\"yes\" x1=\"0\" y1=\"1\" x2=\"1\" y2=\"2\"/>"
           "<Other enable=\"1\" x1=\"1\" y1=\"1\" x2=\"2\" y2=\"2\"/></Split><Note/>";
  // Layout 0 comes from the text above; the other ten are the filler.
  QByteArray file = layoutFile(first);
  // A twelfth layout is ignored.
  file.replace("</NormalSplit>", plainSplit(3, 3) + "</NormalSplit>");
  writeFile(working(), file);
  CWndSplitConfig store;
  const SplitInfo_t* s = store.get(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 3);
  EXPECT_TRUE(s->cells[0].enable);
  // A missing "enable" reads as off, while "TRUE", "yes" and "1" read as on, whatever their case
  // or wording here.
  EXPECT_FALSE(s->cells[1].enable);
  EXPECT_TRUE(s->cells[2].enable);
  EXPECT_TRUE(s->cells[3].enable);  // a child of any name is a cell
  // The eleventh layout is still the filler with 2 columns, not the added 3 x 3 one.
  EXPECT_EQ(store.get(10)->col, 2);
  // Just past the last index and below the first, get() answers null instead of clamping.
  EXPECT_EQ(store.get(11), nullptr);
  EXPECT_EQ(store.get(-1), nullptr);
}

TEST_F(SplitStoreTest, MissingFileIsRestoredFromTheBackup) {
  writeFile(backup(), layoutFile());
  CWndSplitConfig store;
  // Layout 6 has 16 windows when built in, so a 2 can only have come from the backup.
  EXPECT_EQ(store.get(6)->count, 2);
  // The restored file is a byte copy of the backup, not a new save of the parsed layouts.
  EXPECT_EQ(readFile(working()), readFile(backup()));
}

// A malformed working file is refused and the backup takes its place; with a malformed backup
// too, the built-in layouts stay and the broken file is left for a person to see.
TEST_F(SplitStoreTest, MalformedFilesAreRefused) {
  // Where a layout text is given it goes in first and ten good ones follow, so one bad layout is
  // enough to refuse the file. The "x2" replacements hit only cell 1, whose x1 is 1: x2=3 leaves
  // the two columns and x2=1 leaves no width. 8 x 9 makes 72 cells.
  const struct {
    const char* what;
    QByteArray text;
  } broken[] = {
      {"no WndSplit element", "<?xml version=\"1.0\"?><Other><NormalSplit/></Other>"},
      {"not XML", "<WndSplit><NormalSplit>"},
      {"no NormalSplit", "<WndSplit><CustomSplit/></WndSplit>"},
      {"zero rows", layoutFile({plainSplit(0, 2, 1)})},
      {"zero columns", layoutFile({"<Split row=\"2\" col=\"0\" count=\"1\"></Split>"})},
      {"more cells than the grid holds", layoutFile({plainSplit(1, 2).replace("</Split>", "<Wnd/></Split>")})},
      {"more than 64 cells", layoutFile({plainSplit(8, 9)})},
      {"more windows than cells", layoutFile({plainSplit(2, 2, 5)})},
      {"a window outside the grid", layoutFile({plainSplit(1, 2).replace("x2=\"2\"", "x2=\"3\"")})},
      {"an empty window", layoutFile({plainSplit(1, 2).replace("x2=\"2\"", "x2=\"1\"")})},
      {"fewer than eleven layouts", "<WndSplit><NormalSplit>" + plainSplit(2, 2) + "</NormalSplit></WndSplit>"},
  };
  SplitInfo_t builtIn[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(builtIn);
  // Each text goes through three rounds: no backup, a backup just as broken, and a good backup.
  // Every round makes a new store, so nothing loaded earlier can carry over.
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    // The previous pass ended with a good backup in place, which would repair the working file and
    // spoil the first round.
    QFile::remove(backup());
    writeFile(working(), b.text);
    {
      CWndSplitConfig store;
      EXPECT_FALSE(store.load());
      for (int i = 0; i < CWndSplitConfig::kNormalSplitCount; ++i) EXPECT_TRUE(sameLayout(*store.get(i), builtIn[i]));
      // A refused file is neither rewritten nor removed when there is nothing to replace it with.
      EXPECT_EQ(readFile(working()), b.text);
    }
    writeFile(backup(), b.text);
    {
      CWndSplitConfig store;
      EXPECT_FALSE(store.load());
      EXPECT_TRUE(sameLayout(*store.get(1), builtIn[1]));
    }
    writeFile(backup(), layoutFile());
    CWndSplitConfig store;
    // 2 windows instead of the built-in 4 show that the backup was loaded, and the working file
    // now has its bytes.
    EXPECT_EQ(store.get(1)->count, 2);
    EXPECT_EQ(readFile(working()), layoutFile());
  }
}

// The folder starts empty, so the store saves what it holds without any file to read.
TEST_F(SplitStoreTest, SaveWritesEverySectionWithTabsAndReadsBack) {
  CWndSplitConfig store;
  ASSERT_TRUE(store.save());
  const QByteArray text = readFile(working());
  // "<CustomSplit" is left open on purpose: it matches with or without attributes.
  for (const char* section : {"<NormalSplit>", "<CustomSplit", "<RMLastThree count=\"0\">", "<PBLastThree count=\"0\">",
                              "<MasterSplit_0>", "<MasterSplit_1>", "<MasterSplit_2>"})
    EXPECT_TRUE(text.contains(section)) << section;
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  // Fixes the layout of the text as well: Split two tabs deep, Wnd three, and the order of the
  // attributes.
  EXPECT_TRUE(text.contains("\n\t\t<Split row=\"4\" col=\"4\" count=\"16\">\n\t\t\t<Wnd id=\"0\" enable=\"true\""));
  CWndSplitConfig again;
  EXPECT_TRUE(again.load());
  for (int i = 0; i < CWndSplitConfig::kNormalSplitCount; ++i) EXPECT_TRUE(sameLayout(*store.get(i), *again.get(i)));
}

// --- layout choice and geometry ---

TEST(GridArithmetic, LayoutIndexForCount) {
  // Only the window counts 1, 4, 6, 8, 9 and 16 have a layout of their own. Anything else, zero
  // and negative counts included, falls back to index 1, the 2 x 2 grid.
  const int table[][2] = {{1, 0}, {4, 1}, {6, 2}, {8, 3}, {9, 4}, {16, 6}, {0, 1}, {5, 1}, {13, 1}, {-3, 1}};
  for (const auto& row : table) EXPECT_EQ(GridLayout::layoutIndexForCount(row[0]), row[1]) << row[0];
}

TEST(GridArithmetic, LargerLayoutIsTheSmallestThatHoldsTheChannels) {
  // The expected index belongs to the smallest layout with at least count - free + n windows: 6
  // windows with 2 free and 6 channels need 4 + 6 = 10, so the 16-window layout, index 6. There is
  // no change when the channels fit, when 16 windows are already shown, or for a count such as 5
  // that is no layout.
  const struct {
    int count, free, n, expected;
  } cases[] = {
      {4, 2, 5, 3},    // 16 windows showing 4 with window 2 selected: 5 channels need the 8-window layout
      {4, 4, 4, GridLayout::kNoChange},  {16, 1, 9, GridLayout::kNoChange}, {4, 1, 10, 6}, {1, 1, 2, 1},
      {1, 1, 4, 1},    {1, 1, 5, 2},     {1, 1, 7, 3},                      {1, 1, 8, 3}, {1, 1, 9, 4},
      {4, 4, 5, 2},    {4, 4, 6, 2},     {4, 4, 7, 3},                      {4, 1, 6, 4}, {4, 1, 7, 6},
      {6, 6, 7, 3},    {6, 6, 9, 4},     {6, 2, 6, 6},                      {8, 8, 9, 4}, {8, 1, 3, 6},
      {9, 1, 2, 6},    {5, 1, 3, GridLayout::kNoChange},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GridLayout::largerLayoutFor(c.count, c.free, c.n), c.expected)
        << c.count << " windows, " << c.free << " free, " << c.n << " channels";
}

TEST(GridArithmetic, WindowsTakeTheEnabledCellsInOrder) {
  SplitInfo_t layouts[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(layouts);
  // Entry k is the cell of window k. The large window sits at cell 0 and covers 1, 3 and 4, so the
  // next windows take 2, 5, 6, 7 and 8.
  const std::vector<int> six = GridLayout::windowCells(layouts[2]);
  EXPECT_EQ(std::vector<int>(six.begin(), six.begin() + 6), (std::vector<int>{0, 2, 5, 6, 7, 8}));
  // The table has full length whatever the layout; only its first "count" entries are windows.
  EXPECT_EQ(six.size(), size_t(SplitInfo_t::kMaxCells));
  // Here the large window covers three cells each way, so the first free cell after 0 is 3.
  const std::vector<int> eight = GridLayout::windowCells(layouts[3]);
  EXPECT_EQ(std::vector<int>(eight.begin(), eight.begin() + 8), (std::vector<int>{0, 3, 7, 11, 12, 13, 14, 15}));
  SplitInfo_t cleared;
  // With no enabled cell the entries are all 0, which is still a valid index into the cells.
  EXPECT_EQ(GridLayout::windowCells(cleared), std::vector<int>(SplitInfo_t::kMaxCells, 0));
}

TEST(GridArithmetic, CellRectanglesShareTheRemainderPixels) {
  SplitInfo_t layouts[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(layouts);
  // One pixel is taken off each side before dividing: 800 / 2 = 400 and 600 / 2 = 300. With the
  // origin at 1, the middle lines are at x = 401 and y = 301.
  const QRectF area(1, 1, 801, 601);
  EXPECT_EQ(GridLayout::cellRect(layouts[1], 1, area), QRectF(QPointF(401, 1), QPointF(801, 301)));
  EXPECT_EQ(GridLayout::cellRect(layouts[1], 3, area), QRectF(QPointF(401, 301), QPointF(801, 601)));
  // 803 - 1 = 802 over 4 columns: 200 each, the first two one more.
  const QRectF wide(0, 0, 803, 401);
  EXPECT_EQ(GridLayout::cellRect(layouts[6], 0, wide).width(), 201);
  EXPECT_EQ(GridLayout::cellRect(layouts[6], 1, wide).left(), 201);
  // Two columns of 201 come first, so the third starts at 402 and the fourth at 402 + 200 = 602,
  // ending at 802. Neighbours share an edge, with no gap between them.
  EXPECT_EQ(GridLayout::cellRect(layouts[6], 2, wide).left(), 402);
  EXPECT_EQ(GridLayout::cellRect(layouts[6], 3, wide), QRectF(QPointF(602, 0), QPointF(802, 100)));
  // The large window of the 6-window layout spans two cells each way.
  EXPECT_EQ(GridLayout::cellRect(layouts[2], 0, QRectF(0, 0, 301, 301)), QRectF(0, 0, 200, 200));
}

TEST(GridArithmetic, DegenerateInputsNeitherDivideByZeroNorReadPastTheTable) {
  SplitInfo_t cleared;
  const QRectF area(0, 0, 100, 100);
  // A cleared layout has no rows or columns to divide by, so the whole area comes back.
  EXPECT_EQ(GridLayout::cellRect(cleared, 0, area), area);
  SplitInfo_t layouts[CWndSplitConfig::kNormalSplitCount];
  CWndSplitConfig::builtInNormalSplits(layouts);
  // 64 is the first index past the cell table and -1 lies before it; both give the whole area
  // instead of reading a cell.
  EXPECT_EQ(GridLayout::cellRect(layouts[1], 64, area), area);
  EXPECT_EQ(GridLayout::cellRect(layouts[1], -1, area), area);
  // Taking one pixel off an empty area would give a size of -1; the result has to stay at zero.
  EXPECT_EQ(GridLayout::cellRect(layouts[1], 0, QRectF()), QRectF(QPointF(0, 0), QPointF(0, 0)));
}

TEST(GridArithmetic, FitKeepsTheVideoAspectCentred) {
  // The width limits: 400 * 360 / 640 = 225 high, and the 175 left over are halved and rounded
  // down to 87. The upright video is the same sum with the axes swapped.
  EXPECT_EQ(GridLayout::fitVideoRect(640, 360, 400, 400), QRect(0, 87, 400, 225));
  EXPECT_EQ(GridLayout::fitVideoRect(360, 640, 400, 400), QRect(87, 0, 225, 400));
  // A video without a size has no aspect to keep, so it fills the window.
  EXPECT_EQ(GridLayout::fitVideoRect(0, 360, 400, 300), QRect(0, 0, 400, 300));
  EXPECT_EQ(GridLayout::fitVideoRect(640, 360, 0, 0), QRect(0, 0, 0, 0));
}

// --- the pane's record cache ---

namespace {

// The begin time doubles as the id, so a segment that comes in two days' answers has the same id
// in both, even with another index.
RecordInfo_t segment(const QString& begin, const QString& end, int index = -1) {
  RecordInfo_t r;
  r.beginTime = begin;
  r.endTime = end;
  r.index = index;
  r.recordId = begin;
  return r;
}

// Answer 1 counts as the last one of its query unless the test says otherwise; later answers have
// to be marked by hand.
RecordQueryResult_t answer(int answerNo, std::vector<RecordInfo_t> records) {
  RecordQueryResult_t r;
  r.answerNo = answerNo;
  r.lastAnswer = answerNo == 1;
  r.records = std::move(records);
  return r;
}

unsigned at(const char* text) { return RecordCache::segmentSeconds(QString::fromLatin1(text)); }

}  // namespace

// The cache holds three days. Adding the 15th to the 10th, 20th and 30th drops the 30th, 15 days
// away against 5 for the others. The added day itself stays, even at one end of the range, and
// adding the 20th again evicts nothing.
TEST(RecordDayCache, AFourthDayEvictsTheDayFarthestFromIt) {
  const struct {
    const char* added;
    QStringList left;
  } cases[] = {
      {"2026-12-01", {"2026-12-01", "2026-12-10", "2026-12-20"}},
      {"2026-12-15", {"2026-12-10", "2026-12-15", "2026-12-20"}},
      {"2026-12-25", {"2026-12-20", "2026-12-25", "2026-12-30"}},
      {"2026-12-31", {"2026-12-20", "2026-12-30", "2026-12-31"}},
      {"2026-12-20", {"2026-12-10", "2026-12-20", "2026-12-30"}},
  };
  for (const auto& c : cases) {
    CRecordDayCache cache;
    // Added out of order, so the sorted result can't come from the order of insertion.
    for (const char* d : {"2026-12-20", "2026-12-10", "2026-12-30"}) cache.addDayRecords(d, answer(1, {}));
    cache.addDayRecords(c.added, answer(1, {}));
    EXPECT_EQ(cache.days(), c.left) << c.added;
    // The list of days and the keys of the records have to agree, or a day evicted from one would
    // live on in the other.
    EXPECT_EQ(QStringList(cache.records().keys()), c.left) << c.added;
  }
}

TEST(RecordDayCache, LaterAnswersOfAQueryExtendTheirDay) {
  CRecordDayCache cache;
  cache.addDayRecords("2026-12-18", answer(1, {segment("2026-12-18 01:00:00", "2026-12-18 02:00:00")}));
  RecordQueryResult_t second = answer(2, {segment("2026-12-18 03:00:00", "2026-12-18 04:00:00")});
  second.lastAnswer = true;
  cache.addDayRecords("2026-12-18", second);
  // The segments of both answers are joined, while the number and the last-answer mark come from
  // the newer one.
  const RecordQueryResult_t day = cache.dayRecords("2026-12-18");
  ASSERT_EQ(day.records.size(), 2u);
  EXPECT_EQ(day.answerNo, 2);
  EXPECT_TRUE(day.lastAnswer);
  // A second answer for a day not cached is a day of its own.
  cache.addDayRecords("2026-12-17", answer(2, {segment("2026-12-17 03:00:00", "2026-12-17 04:00:00")}));
  EXPECT_EQ(cache.dayRecords("2026-12-17").records.size(), 1u);
  // A first answer replaces the day.
  cache.addDayRecords("2026-12-18", answer(1, {}));
  EXPECT_TRUE(cache.dayRecords("2026-12-18").records.empty());
  // Asking for a day that isn't cached gives an empty result with answer number 0, not an error.
  EXPECT_EQ(cache.dayRecords("2026-12-01").answerNo, 0);
}

TEST(RecordDayCache, PlaybackTakesTheSegmentsThatOverlapOnce) {
  CRecordDayCache cache;
  cache.addDayRecords("2026-12-18", answer(1, {segment("2026-12-18 10:00:00", "2026-12-18 11:00:00", 0),
                                               segment("2026-12-18 12:00:00", "2026-12-18 13:00:00", 1),
                                               segment("2026-12-18 23:30:00", "2026-12-19 00:30:00", 2)}));
  // The segment across midnight comes again in the next day's answer.
  cache.addDayRecords("2026-12-19", answer(1, {segment("2026-12-18 23:30:00", "2026-12-19 00:30:00", 0),
                                               segment("2026-12-19 01:00:00", "2026-12-19 02:00:00", 1)}));
  // Returns the ids in the order playback would take them, so the comparisons below check order as
  // well as choice.
  const auto ids = [&](const char* b, const char* e) {
    QStringList out;
    for (const RecordInfo_t& r : RecordCache::segmentsOverlapping(cache.records(), at(b), at(e))) out << r.recordId;
    return out;
  };
  EXPECT_EQ(ids("2026-12-18 10:30:00", "2026-12-18 12:30:00"),
            QStringList({"2026-12-18 10:00:00", "2026-12-18 12:00:00"}));
  // The span lies wholly in the gap between two segments, though their day is cached.
  EXPECT_TRUE(ids("2026-12-18 11:10:00", "2026-12-18 11:50:00").isEmpty());
  // The 23:30 segment has index 2 in one answer and 0 in the other and is still listed once.
  EXPECT_EQ(ids("2026-12-18 23:00:00", "2026-12-19 01:30:00"),
            QStringList({"2026-12-18 23:30:00", "2026-12-19 01:00:00"}));
}

TEST(RecordDayCache, TimeAndRangeLookUps) {
  CRecordDayCache cache;
  EXPECT_EQ(RecordCache::timeInRecord(cache.records(), at("2026-12-18 10:30:00")), -1);
  cache.addDayRecords("2026-12-18", answer(1, {segment("2026-12-18 10:00:00", "2026-12-18 11:00:00")}));
  // 0 means inside a segment, with the end time included. -2 means records are cached for that day
  // or the day before but none holds the time, as for the 19th after the 18th. -1 means neither
  // day is cached.
  const struct {
    const char* t;
    int expected;
  } times[] = {{"2026-12-18 10:30:00", 0}, {"2026-12-18 11:00:00", 0}, {"2026-12-18 11:30:00", -2},
               {"2026-12-19 10:30:00", -2}, {"2026-12-20 10:30:00", -1}};
  for (const auto& c : times) EXPECT_EQ(RecordCache::timeInRecord(cache.records(), at(c.t)), c.expected) << c.t;
  // A segment of the day before can hold a time just after midnight.
  cache.addDayRecords("2026-12-19", answer(1, {}));
  // A first answer again, so the 10:00 segment of the 18th is gone from here on.
  cache.addDayRecords("2026-12-18", answer(1, {segment("2026-12-18 23:00:00", "2026-12-19 00:10:00")}));
  EXPECT_EQ(RecordCache::timeInRecord(cache.records(), at("2026-12-19 00:05:00")), 0);
  // A partial overlap is enough: the range starts an hour before the segment does.
  EXPECT_EQ(RecordCache::rangeInRecord(cache.records(), at("2026-12-18 22:00:00"), at("2026-12-18 23:30:00")), 0);
  EXPECT_EQ(RecordCache::rangeInRecord(cache.records(), at("2026-12-18 20:00:00"), at("2026-12-18 21:00:00")), -2);
  EXPECT_EQ(RecordCache::rangeInRecord(cache.records(), at("2026-12-21 20:00:00"), at("2026-12-21 21:00:00")), -1);
}

// --- media files ---

TEST(MediaFiles, PageNamesBecomeOneSafeFolderName) {
  // Forbidden characters become "_" one by one, then dots and spaces are cut from both ends, and
  // an empty rest becomes "_". So "../../etc" turns into ".._.._etc" and then "_.._etc". Replacing
  // comes first: a tab and a newline give "__" instead of being trimmed away.
  const struct {
    QString name, safe;
  } cases[] = {
      {"Main Street", "Main Street"}, {"..", "_"},          {".", "_"},         {"../../etc", "_.._etc"},
      {"a/b\\c", "a_b_c"},            {"C:Shop", "C_Shop"}, {"\t\n", "__"},     {" dots. ", "dots"},
      {"名字", "名字"},               {"x\x01y", "x_y"},    {"a*?\"<>|b", "a______b"}, {"", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaFiles::safeFolderName(c.name), c.safe) << c.name.toStdString();
}

TEST(MediaFiles, FoldersStayUnderTheConfiguredOne) {
  QTemporaryDir dir;
  const QString base = dir.filePath("Record");
  QString folder;
  ASSERT_EQ(MediaFiles::makeMediaFolder(base, "../../..", "../x", folder), MediaFiles::FolderResult::Ok);
  // The canonical paths resolve ".." and links, and the added "/" keeps a sibling such as
  // "Record2" from matching.
  EXPECT_TRUE(QFileInfo(folder).canonicalFilePath().startsWith(QFileInfo(base).canonicalFilePath() + "/"));
  EXPECT_EQ(folder, base + "/_.._/_x");
  ASSERT_EQ(MediaFiles::makeMediaFolder(base, "", "Entrance", folder), MediaFiles::FolderResult::Ok);
  // An empty name drops its level from the path; it doesn't become "_" as in safeFolderName.
  EXPECT_EQ(folder, base + "/Entrance");
  ASSERT_EQ(MediaFiles::makeMediaFolder(base, "", "", folder), MediaFiles::FolderResult::Ok);
  EXPECT_EQ(folder, base);
  // Only the configured folder itself is created, not its parents.
  EXPECT_EQ(MediaFiles::makeMediaFolder(dir.filePath("no/such/Record"), "a", "b", folder),
            MediaFiles::FolderResult::BaseFailed);
  // A plain file holds the name, so the folder can't be made, and the result tells which level
  // failed.
  writeFile(base + "/Shop", "a file where the shop folder goes");
  EXPECT_EQ(MediaFiles::makeMediaFolder(base, "Shop", "b", folder), MediaFiles::FolderResult::ShopFailed);
}

TEST(MediaFiles, NamesOfOneSecondDoNotCollide) {
  QTemporaryDir dir;
  const QDateTime now = QDateTime::fromString("2026-12-18 10:11:12", "yyyy-MM-dd HH:mm:ss");
  QSet<QString> names;
  // None of these files is created between the calls, so the names differ only because those
  // already handed out are remembered.
  for (int i = 0; i < 4; ++i) names.insert(MediaFiles::timedFileName(dir.path(), ".jpg", now));
  EXPECT_EQ(names.size(), 4);
  EXPECT_TRUE(names.contains(dir.path() + "/2026-12-18_10-11-12.jpg"));
  // The first name has no suffix and the next ones count from _1, so the fourth ends in _3.
  EXPECT_TRUE(names.contains(dir.path() + "/2026-12-18_10-11-12_3.jpg"));
  // A file already there (another run) is not taken either.
  writeFile(dir.filePath("2026-12-18_10-11-13.mp4"), "x");
  EXPECT_EQ(MediaFiles::timedFileName(dir.path(), ".mp4", now.addSecs(1)), dir.path() + "/2026-12-18_10-11-13_1.mp4");
}

TEST(MediaFiles, OnlyPicturesInTheProgramTmpCountAsLastFramePictures) {
  app();
  const QString tmp = MediaFiles::pictureFolder();
  const QString inside = tmp + "/videownd_layout_probe.jpg";
  // Also creates the tmp folder if it isn't there, which the link below needs.
  writeFile(inside, "jpg");
  QTemporaryDir other;
  writeFile(other.filePath("x.jpg"), "jpg");
  QDir().mkpath(tmp + "/sub");
  writeFile(tmp + "/sub/y.jpg", "jpg");
  // The link lies in tmp but its target doesn't, so going by the path alone would accept it.
  QFile::link(other.filePath("x.jpg"), tmp + "/videownd_layout_link.jpg");
  EXPECT_TRUE(MediaFiles::isLastFramePicture(inside));
  // A detour through ".." to the same file is accepted: the resolved place counts, not the
  // spelling.
  EXPECT_TRUE(MediaFiles::isLastFramePicture(tmp + "/../tmp/videownd_layout_probe.jpg"));
  EXPECT_FALSE(MediaFiles::isLastFramePicture(other.filePath("x.jpg")));
  // Only files directly in tmp qualify, not those in a folder below it, nor that folder itself.
  EXPECT_FALSE(MediaFiles::isLastFramePicture(tmp + "/sub/y.jpg"));
  EXPECT_FALSE(MediaFiles::isLastFramePicture(tmp + "/sub"));
  EXPECT_FALSE(MediaFiles::isLastFramePicture(tmp + "/videownd_layout_link.jpg"));
  EXPECT_FALSE(MediaFiles::isLastFramePicture(tmp + "/missing.jpg"));
  EXPECT_FALSE(MediaFiles::isLastFramePicture(""));
  // The tmp folder outlives the test, unlike the temporary one, so what was put there is removed
  // by hand.
  QFile::remove(inside);
  QFile::remove(tmp + "/videownd_layout_link.jpg");
  QDir(tmp + "/sub").removeRecursively();
}
