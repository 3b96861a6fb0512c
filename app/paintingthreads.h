#pragma once
// Qt spreads large fills over a pool of threads. The window's fills are small,
// and waking the pool for each costs more than the fill: at the line rate it was
// most of the program's share of the processor. Set once for the process, by the
// program's entry and by benchmarks that stand in for it.
#include <QThreadPool>

inline void LimitPaintingThreads() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
