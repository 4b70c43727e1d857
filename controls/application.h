#pragma once

#include <QApplication>

#include <memory>

class QWidget;

namespace vorrelind {

// The application object: initialises Qt, owns the main window and runs the event loop.
class TApplication {
 public:
  // REQUIRES: a display can be opened (see display.h); argc and argv outlive the object.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates the main window; its creation handler runs inside its constructor.
  template <class Form>
  Form& CreateForm() {
    auto form = std::make_unique<Form>();
    Form& created = *form;
    mainForm_ = std::move(form);
    return created;
  }

  // Shows the main window and runs the event loop until it is closed; the process's exit code.
  int Run();

 private:
  QApplication qt_;
  std::unique_ptr<QWidget> mainForm_;
};

}  // namespace vorrelind
