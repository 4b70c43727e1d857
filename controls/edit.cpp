#include "controls/edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QString>

#include "controls/button.h"
#include "controls/handler.h"

namespace vorrelind {

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

std::string TEdit::Text() const {
  return text().toStdString();
}

void TEdit::setText(const std::string& text) {
  QLineEdit::setText(QString::fromStdString(text));
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // The widget taking the focus, read before the handler: an error box moves it meanwhile.
  QPointer<QWidget> next = QApplication::focusWidget();
  if (!next || next == this || next->window() != window()) return;
  const HandlerOutcome outcome = invokeHandler([this] {
    if (OnExit) OnExit(this);
  });
  // A click that moved the focus here must not run its command after leaving failed: the user
  // has just been told that what the command would work on is wrong.
  if (outcome == HandlerOutcome::Failed && reason == Qt::MouseFocusReason) {
    if (auto* button = dynamic_cast<TButton*>(next.data())) button->cancelPendingPress();
  }
}

}  // namespace vorrelind
