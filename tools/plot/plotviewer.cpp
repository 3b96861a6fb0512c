/*
 * Shows one page of a capture log in a window and can follow the log while it grows. openLog makes
 * a PageIndex, which knows how many pages there are, and a PageBrowser, which draws a page with
 * its help; indexMore then extends the index slice by slice. Keys and slider both end in ShowPage,
 * which draws and refreshes the controls. current_ counts from 0, the slider and the label from 1.
 * atNewest_ says whether a followed log moves the view along to its last page.
 */
#include "plotviewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "pagebrowser.h"
#include "pageindex.h"
#include "outputfile.h"
#include "pagerenderer.h"
#include "windowfont.h"

namespace {
// Enough to index a large log in slices of a few tens of milliseconds.
constexpr int64_t kSliceBytes = 16 << 20;
}  // namespace

class PlotViewer::ChartView : public QWidget {
public:
  explicit ChartView(QWidget* parent) : QWidget(parent) {
    setFixedSize(PageRenderer::kWidth, PageRenderer::kHeight);
    // Qt does not clear the background, so the picture has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
  QImage image_;
};

PlotViewer::PlotViewer(std::string log, bool follow, QWidget* parent)
    : QWidget(parent), log_(std::move(log)), shownLog_(QFile::decodeName(QByteArray::fromStdString(log_))),
      follow_(follow) {
  setWindowTitle(QFileInfo(shownLog_).fileName() + " - datalogger-plot");
  setFont(WindowFont());
  setFocusPolicy(Qt::StrongFocus);

  chart_ = new ChartView(this);
  pageLabel_ = new QLabel(this);
  status_ = new QLabel(this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setFocusPolicy(Qt::NoFocus);  // the keys belong to the viewer
  slider_->setMinimum(1);
  slider_->setPageStep(1);

  auto* controls = new QHBoxLayout;
  controls->addWidget(pageLabel_);
  controls->addWidget(slider_, 1);
  controls->addWidget(status_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->addWidget(chart_);
  layout->addLayout(controls);
  controls->setContentsMargins(8, 0, 8, 0);

  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (size_t(value - 1) == current_) return;
    // Set before ShowPage, which shows it in the status: the slider's end turns following on, any
    // other place turns it off.
    atNewest_ = size_t(value) == pageCount();
    ShowPage(size_t(value - 1));
  });
  slice_.setSingleShot(true);
  connect(&slice_, &QTimer::timeout, this, &PlotViewer::indexMore);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &PlotViewer::fileChanged);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &PlotViewer::fileChanged);

  // Watched before it is read, so that what is written in between is noticed.
  if (follow_) watch();
  if (!follow_ || PathExists(log_)) openLog();
  if (!index_) {
    status_->setText("waiting for " + QFileInfo(shownLog_).fileName());
    ShowPage(0);
  }
}

PlotViewer::~PlotViewer() = default;

// Without a log the blank page counts as one, so pageCount() - 1 does not wrap.
size_t PlotViewer::pageCount() const { return index_ ? index_->pageCount() : 1; }

QString PlotViewer::pageText() const { return QString("page %1 of %2").arg(current_ + 1).arg(pageCount()); }

void PlotViewer::openLog() {
  index_ = std::make_unique<PageIndex>(log_, font(), follow_);
  browser_ = std::make_unique<PageBrowser>(log_, font());
  // Reset before indexMore, so that a log read in one slice still emits indexedChanged.
  indexed_ = false;
  current_ = 0;
  status_->clear();
  indexMore();
  // When following at the newest page, indexMore has shown it already.
  if (!follow_ || !atNewest_) ShowPage(0);
}

// A file that does not exist cannot be watched, so its folder is, to learn when it appears.
void PlotViewer::watch() {
  const QFileInfo info(shownLog_);
  if (!watcher_.directories().contains(info.absolutePath())) watcher_.addPath(info.absolutePath());
  if (PathExists(log_) && !watcher_.files().contains(shownLog_)) watcher_.addPath(shownLog_);
}

void PlotViewer::indexMore() {
  if (!index_) return;
  const size_t before = index_->pageCount();
  const bool caughtUp = index_->Extend(kSliceBytes);
  if (caughtUp != indexed_) {
    indexed_ = caughtUp;
    emit indexedChanged();
  }
  // A zero timer lets waiting key and paint events run between two slices.
  if (!caughtUp) slice_.start(0);
  if (follow_ && atNewest_)
    ShowPage(index_->pageCount() - 1);  // the page may have grown a line as well
  else if (index_->pageCount() != before)
    refreshControls();
}

void PlotViewer::fileChanged() {
  if (!follow_) return;
  watch();  // a file moved away and made anew is watched again
  if (index_ && index_->Outdated()) {
    // Index and browser are dropped together, since both belong to the old file.
    index_.reset();
    browser_.reset();
  }
  if (!index_) {
    // Gone for now: the last picture stays until the folder reports the file again.
    if (!PathExists(log_)) return;
    atNewest_ = true;
    try {
      openLog();
    } catch (const std::exception& e) {
      status_->setText(QString::fromLocal8Bit(e.what()));
    }
    return;
  }
  if (!slice_.isActive()) indexMore();
}

void PlotViewer::ShowPage(size_t page) {
  page = std::min(page, pageCount() - 1);
  current_ = page;
  if (browser_) {
    image_ = browser_->Show(*index_, page);
  } else {
    PageRenderer empty(font());
    empty.Draw(0);
    image_ = empty.image();
  }
  chart_->setImage(image_);
  refreshControls();
  emit pageShown(page);
}

void PlotViewer::refreshControls() {
  // A lower maximum can move the slider, and its handler would take that for the user's doing.
  const QSignalBlocker quiet(slider_);
  slider_->setMaximum(int(std::min<size_t>(pageCount(), size_t(INT32_MAX))));
  slider_->setValue(int(current_ + 1));
  pageLabel_->setText(pageText());
  if (index_ && !indexed_)
    status_->setText(QString("reading %1%").arg(
        int(100.0 * double(index_->offset()) / double(std::max<qint64>(1, QFileInfo(shownLog_).size())))));
  else if (index_)
    status_->setText(follow_ ? (atNewest_ ? "following" : "following (End: newest page)") : QString());
}

void PlotViewer::keyPressEvent(QKeyEvent* e) {
  const size_t last = pageCount() - 1;
  size_t page = current_;
  switch (e->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Right:
    case Qt::Key_Space:
      page = std::min(last, current_ + 1);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
      // page is unsigned, so 0 - 1 would be a huge number.
      page = current_ == 0 ? 0 : current_ - 1;
      break;
    case Qt::Key_Home:
      page = 0;
      break;
    case Qt::Key_End:
      page = last;
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  // End on the last page may change nothing but this, and ShowPage then updates the status.
  atNewest_ = page == last;
  ShowPage(page);
}
