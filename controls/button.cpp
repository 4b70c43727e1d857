#include "controls/button.h"

#include <QKeyEvent>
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

void TButton::keyPressEvent(QKeyEvent* event) {
  // Qt's buttons take Enter only inside dialogs; here the focused button takes it anywhere. A
  // held key clicks once: its repeats would queue runs behind a long one.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TButton::focusOutEvent(QFocusEvent* event) {
  pressCancelled_ = false;
  QPushButton::focusOutEvent(event);
}

}  // namespace vorrelind
