#pragma once
// Where every page of a capture log begins, found in one pass over the file
// without drawing, so that any page can be drawn at once: the offset of its
// data line and, for a page after the first of its line, the position of its
// first sample. Every so many pages it also keeps what the earlier pages left
// right of the chart area (see PageRenderer), so that a page far into the log
// shows those leftovers too without passing over every page before it.
//
// Following a log that is being written, only lines ended by their line break
// count: the last page is then always a complete one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logreader.h"
#include "pagerenderer.h"

struct PageStart {
  static constexpr int64_t kNoLine = -1;  // the fresh chart of a log with no data line yet
  int64_t lineOffset = kNoLine;
  int32_t from = 0;  // 0: the line's first page
  bool operator==(const PageStart&) const = default;
};

class PageIndex {
public:
  static constexpr size_t kStripEvery = 1024;

  // Raises std::runtime_error when the log cannot be opened.
  PageIndex(const std::string& path, const QFont& font, bool follow);

  // Reads on for at most about `bytes` more of the file. True when it has
  // caught up with what the file holds, or the plot ends.
  bool Extend(int64_t bytes);
  // Whether the file was emptied or replaced since it was read; the index then
  // has to start afresh (construct a new one).
  bool Outdated() const;

  // At least one page: a log without data lines shows a fresh chart.
  size_t pageCount() const { return pages_.empty() ? 1 : pages_.size(); }
  PageStart page(size_t i) const { return pages_.empty() ? PageStart{} : pages_[i]; }
  // An empty data line ends the plot: nothing after it is drawn.
  bool ended() const { return ended_; }
  int64_t offset() const { return reader_.offset(); }
  const std::string& path() const { return reader_.path(); }

  // The leftovers right of the chart before page `first`, for the kept page
  // nearest at or before page i.
  struct Leftovers {
    size_t first = 0;
    std::shared_ptr<const Strip> strip;  // null: nothing left yet
  };
  Leftovers LeftoversBefore(size_t i) const;

private:
  void addPagesOfLine(int64_t lineOffset);
  std::shared_ptr<const Strip> keptStrip() const;

  LogReader reader_;
  bool follow_;
  PageRenderer passer_;  // its canvas gathers the leftovers
  bool timeLineRead_ = false;
  std::string timeLine_;
  bool ended_ = false;
  int64_t readEnd_ = 0;  // where the lines taken so far end
  std::vector<PageStart> pages_;
  std::vector<std::shared_ptr<const Strip>> strips_;  // before page k * kStripEvery
};
