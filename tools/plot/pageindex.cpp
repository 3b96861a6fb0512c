#include "pageindex.h"

#include <algorithm>

PageIndex::PageIndex(const std::string& path, const QFont& font, bool follow)
    : reader_(path), follow_(follow), passer_(font) {}

bool PageIndex::Extend(int64_t bytes) {
  const int64_t stop = reader_.offset() + bytes;
  std::string& line = passer_.line();
  while (!ended_) {
    if (reader_.offset() >= stop) return false;
    if (!reader_.Next(line)) return true;
    if (follow_ && reader_.lastEnd() != LogReader::End::Break) {
      // Not all written yet: read again once more has come.
      reader_.Seek(reader_.lineOffset());
      return true;
    }
    readEnd_ = reader_.offset();
    if (!timeLineRead_) {
      timeLineRead_ = true;
      timeLine_ = line;
      continue;
    }
    if (line.empty()) {
      ended_ = true;
      if (pages_.empty()) pages_.push_back({reader_.lineOffset(), 0});
      break;
    }
    addPagesOfLine(reader_.lineOffset());
  }
  return true;
}

void PageIndex::addPagesOfLine(int64_t lineOffset) {
  int32_t from = 0;
  do {
    if (pages_.size() % kStripEvery == 0) strips_.push_back(keptStrip());
    pages_.push_back({lineOffset, from});
    from = passer_.Skip(from);
  } while (from != 0);
}

// Most logs leave nothing right of the chart, or the same for many pages: they
// share one strip.
std::shared_ptr<const Strip> PageIndex::keptStrip() const {
  Strip strip = passer_.TakeStrip();
  if (std::all_of(strip.begin(), strip.end(), [](uint64_t w) { return w == 0; })) return nullptr;
  if (!strips_.empty() && strips_.back() && *strips_.back() == strip) return strips_.back();
  return std::make_shared<const Strip>(std::move(strip));
}

// A new capture empties the log and writes a new time line; keeping the old
// one elsewhere may also move it away and put a new file in its place.
bool PageIndex::Outdated() const {
  return !reader_.StillAtPath() || reader_.Size() < readEnd_ || !reader_.StartsWith(timeLine_);
}

PageIndex::Leftovers PageIndex::LeftoversBefore(size_t i) const {
  const size_t k = std::min(i / kStripEvery, strips_.empty() ? 0 : strips_.size() - 1);
  return {k * kStripEvery, strips_.empty() ? nullptr : strips_[k]};
}
