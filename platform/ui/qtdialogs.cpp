#include "qtdialogs.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A question that can only be answered: Esc and the close button do nothing.
class QuestionBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) return;
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!clickedButton()) e->ignore();
  }
};
}  // namespace

void QtDialogs::ShowError(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, qs(caption), qs(text), QMessageBox::Ok, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool QtDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QuestionBox box(QMessageBox::NoIcon, qs(caption), qs(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                     ~Qt::WindowCloseButtonHint);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes);
}
