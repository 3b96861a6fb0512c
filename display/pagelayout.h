#pragma once
// Where the plot action puts its sweeps on the chart: six slots to a page, three
// side by side in each of two panels. Shared by the plotter and by the readers
// that find pages without drawing them, so both keep to one layout.
#include <cstdint>

namespace pagelayout {
constexpr int32_t kLeftEdge = 20;      // x of a slot's first column
constexpr int32_t kSweepStep = 300;    // from one slot to the next, left to right
constexpr int32_t kRowWrap = 900;      // a panel holds three slots
constexpr int32_t kPanelStep = 350;    // from the upper panel to the lower
constexpr int32_t kPageWrap = 700;     // a page holds two panels
constexpr int32_t kFirstColumnOfPanel = 10;       // a panel's first sweep starts a little in
constexpr int32_t kFirstColumnOfFurtherSweep = 0;
// The first canvas column right of the chart area: a sweep longer than its slot
// runs on past it, where no fresh chart ever paints.
constexpr int32_t kRightOfChart = 870;
}  // namespace pagelayout
