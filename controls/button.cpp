#include "controls/button.h"

#include <QMouseEvent>
#include <QString>

#include "controls/handler.h"

namespace vorrelind {

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    invokeHandler([this] {
      if (OnClick) OnClick(this);
    });
  });
}

void TButton::setCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
}

void TButton::mousePressEvent(QMouseEvent* event) {
  if (pressCancelled_) {
    // Accepted but not acted on: the release that follows finds the button up and clicks nothing.
    pressCancelled_ = false;
    event->accept();
    return;
  }
  QPushButton::mousePressEvent(event);
}

void TButton::focusOutEvent(QFocusEvent* event) {
  pressCancelled_ = false;
  QPushButton::focusOutEvent(event);
}

}  // namespace vorrelind
