/*
 * Turns a text such as "3-7,12,20-" into sorted ranges that neither overlap nor touch, and tells
 * from them whether a page is chosen and which chosen pages a log lacks. An object without ranges
 * stands for every page, so Parse refuses an empty text. Contains and Last rely on the order that
 * Parse makes.
 */
#include "pageselection.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

[[noreturn]] void Bad(const std::string& text, const std::string& why) {
  throw std::invalid_argument("bad page list \"" + text + "\": " + why);
}

int64_t PageNumber(const std::string& text, std::string_view digits) {
  int64_t n = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size())
    Bad(text, "\"" + std::string(digits) + "\" is not a page number");
  // A minus sign gets this far: "3--5" is split at its first dash, which leaves "-5".
  if (n < 1) Bad(text, "pages count from 1");
  return n;
}

}  // namespace

PageSelection PageSelection::Parse(const std::string& text) {
  PageSelection s;
  std::string_view rest(text);
  if (rest.empty()) Bad(text, "no pages");
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const size_t dash = item.find('-');
    int64_t first, last;
    if (dash == std::string_view::npos) {
      first = last = PageNumber(text, item);
    } else {
      first = PageNumber(text, item.substr(0, dash));
      last = dash + 1 == item.size() ? kOpenEnd : PageNumber(text, item.substr(dash + 1));
      if (last < first) Bad(text, "range \"" + std::string(item) + "\" runs backwards");
    }
    s.ranges_.emplace_back(first, last);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::sort(s.ranges_.begin(), s.ranges_.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& r : s.ranges_) {
    // Neighbours join too: 1-3 and 4-6 become 1-6. An open end is tested first, because kOpenEnd +
    // 1 would overflow.
    if (!merged.empty() && (merged.back().second == kOpenEnd || r.first <= merged.back().second + 1))
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  s.ranges_ = std::move(merged);
  return s;
}

bool PageSelection::Contains(int64_t page) const {
  if (ranges_.empty()) return true;
  // The first range that ends at or after the page.
  const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), page,
                                   [](const auto& r, int64_t p) { return r.second < p; });
  // In 3-7,12 page 9 finds the range 12-12, which starts too late.
  return it != ranges_.end() && it->first <= page;
}

std::string PageSelection::Beyond(int64_t pageCount) const {
  std::string out;
  for (const auto& [first, last] : ranges_) {
    // An open range lacks pages only if it starts past the log. With 10 pages, "8-12,20-" gives
    // "11-12,20-".
    if (last == kOpenEnd ? first <= pageCount : last <= pageCount) continue;
    const int64_t from = std::max(first, pageCount + 1);
    if (!out.empty()) out += ',';
    out += std::to_string(from);
    if (last == kOpenEnd)
      out += "-";
    else if (last != from)
      out += "-" + std::to_string(last);
  }
  return out;
}
