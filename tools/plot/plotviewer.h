#pragma once
// The viewer: one page of a capture log at a time, drawn as "Draw" draws it,
// with its number ("page 12 of 201") and a slider; Page Up and Page Down turn
// the pages, Home and End go to the first and the last. The pages are indexed
// in slices, so the window answers at once even for a log of hundreds of
// megabytes. Following a log that is being written, the viewer stays on the
// newest complete page until the user turns back (End follows again).
#include <QFileSystemWatcher>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QSlider;
class PageIndex;
class PageBrowser;

class PlotViewer : public QWidget {
  Q_OBJECT
public:
  // Raises std::runtime_error when the log cannot be opened; a followed log
  // that does not exist yet is waited for.
  // `log` is the file's path as bytes.
  PlotViewer(std::string log, bool follow, QWidget* parent = nullptr);
  ~PlotViewer() override;

  size_t pageCount() const;
  size_t currentPage() const { return current_; }  // from 0
  QString pageText() const;
  const QImage& pageImage() const { return image_; }
  // Whether the whole file (as far as it is written) has been indexed.
  bool indexed() const { return indexed_; }

  void ShowPage(size_t page);

signals:
  void pageShown(size_t page);
  void indexedChanged();

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  class ChartView;

  void openLog();
  void indexMore();
  void fileChanged();
  void watch();
  void refreshControls();

  std::string log_;
  QString shownLog_;  // the path as text, for the watcher and the title
  bool follow_;
  bool atNewest_ = true;  // following: the newest page is shown, and stays so
  bool indexed_ = false;
  size_t current_ = 0;
  QImage image_;
  std::unique_ptr<PageIndex> index_;
  std::unique_ptr<PageBrowser> browser_;
  QFileSystemWatcher watcher_;
  QTimer slice_;
  ChartView* chart_;
  QLabel* pageLabel_;
  QLabel* status_;
  QSlider* slider_;
};
