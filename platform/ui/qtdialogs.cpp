#include "qtdialogs.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

// A question that can only be answered: Esc and the close button do nothing.
// The box keeps its own record of the answer, since the button clicked for the
// previous question would otherwise count for the next one.
class QuestionBox : public QMessageBox {
public:
  explicit QuestionBox(QWidget* parent)
      : QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No, parent) {
    setWindowModality(Qt::ApplicationModal);
    setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* b) { answer_ = b; });
  }

  bool Ask(const QString& caption, const QString& text) {
    if (windowTitle() != caption) setWindowTitle(caption);
    if (this->text() != text) {
      setText(text);
      laidOut_ = false;
    }
    setDefaultButton(QMessageBox::Yes);
    if (!windowHandle()) {
      create();
      windowHandle()->installEventFilter(this);
    }
    answer_ = nullptr;
    exec();
    return answer_ == button(QMessageBox::Yes);
  }

  // Ends an open question as No. Hidden, not closed: done() and close() would
  // be refused like the user's close, and a hidden box's event loop ends all
  // the same.
  void Dismiss() {
    answer_ = button(QMessageBox::No);
    hide();
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) return;
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!answer_) e->ignore();
  }
  // An answer closes the box, and a window whose close goes through loses its
  // native window, which the next question would build again. So the window's
  // close is refused and the box hidden, which ends its event loop all the same;
  // a close asked for by the user before an answer is refused as well.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != windowHandle() || e->type() != QEvent::Close) return QMessageBox::eventFilter(watched, e);
    e->ignore();
    if (answer_) hide();
    return true;
  }
  // A message box sizes itself to its text at every show, laying the text out
  // at several widths: that was most of the cost of showing it again. The size
  // holds until the text, the font or the style changes.
  void showEvent(QShowEvent* e) override {
    if (!laidOut_) {
      QMessageBox::showEvent(e);
      laidOut_ = true;
      return;
    }
    QDialog::showEvent(e);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) laidOut_ = false;
    QMessageBox::changeEvent(e);
  }

private:
  QAbstractButton* answer_ = nullptr;
  bool laidOut_ = false;
};

QtDialogs::QtDialogs(QWidget* parent) : parent_(parent) {}

QtDialogs::~QtDialogs() { delete question_.data(); }

void QtDialogs::ShowError(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, qs(caption), qs(text), QMessageBox::Ok, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  error_ = &box;
  box.exec();
}

void QtDialogs::Dismiss() {
  if (question_ && question_->isVisible()) question_->Dismiss();
  if (error_ && error_->isVisible()) error_->done(QMessageBox::Ok);
}

bool QtDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  if (!question_) question_ = new QuestionBox(parent_);
  return question_->Ask(qs(caption), qs(text));
}
