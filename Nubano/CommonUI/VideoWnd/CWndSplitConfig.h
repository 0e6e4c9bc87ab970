#pragma once
// The grid layouts ("WndSplit.xml" in the program folder, with a fallback copy in
// "./BackupCfgFiles/"): rows x columns of equal cells and, per cell, whether a window may start
// there and which cells it covers. The video grid asks it for a layout by index; the store is made
// on first use on the GUI thread and kept for the process.
#include <QList>
#include <QString>

struct SplitWndInfo_t {
  bool enable = false;
  int combine = 0;  // stored and written back; nothing reads it
  int x1 = 0;       // first column and row of the window, in cells
  int y1 = 0;
  int x2 = 0;  // column and row just after the window (exclusive)
  int y2 = 0;
};

struct SplitInfo_t {
  static constexpr int kMaxCells = 64;
  int row = 0;
  int col = 0;
  int count = 0;  // windows of the layout
  SplitWndInfo_t cells[kMaxCells];
};

class CWndSplitConfig {
 public:
  static constexpr int kNormalSplitCount = 11;
  static const char* const kFileName;
  static const char* const kBackupFolder;

  static CWndSplitConfig* instance();

  // Built-in layouts, then load(); tests make their own in a folder of their choice.
  CWndSplitConfig();

  // The normal layout of index 0..10; null for any other index.
  const SplitInfo_t* get(int index) const;
  // Reads the normal layouts from the working file, or from the backup when the working file is
  // unreadable or malformed. false: neither was usable and the built-in layouts stay.
  bool load();
  // Writes every member to the working file in the current folder.
  bool save() const;

  // The layouts shipped with the program (also what a broken file and backup leave in place).
  static void builtInNormalSplits(SplitInfo_t (&splits)[kNormalSplitCount]);
  // What a layout must be for the grid to use it: 1..64 cells, 1..cells windows, cell 0 and at
  // least that many cells enabled, each covering a non-empty rectangle inside the grid.
  static bool isUsable(const SplitInfo_t& split);

 private:
  int rmLastThreeCount = 0;
  int pbLastThreeCount = 0;
  SplitInfo_t rmLastThree[3];
  SplitInfo_t pbLastThree[3];
  SplitInfo_t normalSplits[kNormalSplitCount];
  QList<SplitInfo_t> customSplits;
  SplitInfo_t masterSplit0;
  SplitInfo_t masterSplit1;
  SplitInfo_t masterSplit2;
};
