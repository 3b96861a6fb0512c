#pragma once
// The pages a run is limited to, as given on the command line: "3-7,12,20-"
// (numbers from 1; a range open at its end runs to the last page).
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

class PageSelection {
public:
  static constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

  PageSelection() = default;  // every page
  // Raises std::invalid_argument with a message naming what is wrong.
  static PageSelection Parse(const std::string& text);

  bool Contains(int64_t page) const;
  // The first and the last page chosen; Last() is kOpenEnd when a range is open.
  int64_t First() const { return ranges_.empty() ? 1 : ranges_.front().first; }
  int64_t Last() const { return ranges_.empty() ? kOpenEnd : ranges_.back().second; }
  // The chosen pages past `pageCount`, in the form they were given ("12", "15-18").
  std::string Beyond(int64_t pageCount) const;

private:
  std::vector<std::pair<int64_t, int64_t>> ranges_;  // sorted, merged, inclusive
};
