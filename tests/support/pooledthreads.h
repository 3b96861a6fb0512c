#pragma once
// The threads of Qt's global pool, which its raster painter wakes for large
// fills: a test counts them to see that the window paints on its own thread.
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>

// Threads of Qt's pool, by the name it gives them.
inline int PooledThreads() {
  int n = 0;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)") ++n;
  }
  return n;
}

// Lets the pool's idle threads end, then keeps any new one alive to be counted.
// False when they did not end within five seconds.
inline bool EmptyThePool() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(1);
  pool->waitForDone();
  const bool empty = QTest::qWaitFor([] { return PooledThreads() == 0; }, 5000);
  pool->setExpiryTimeout(-1);
  return empty;
}
