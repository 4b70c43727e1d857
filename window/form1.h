#pragma once

#include <QObject>

#include <string>

#include "controls/button.h"
#include "controls/edit.h"
#include "controls/form.h"
#include "controls/image.h"
#include "controls/label.h"
#include "controls/picture_dialog.h"

namespace vorrelind {

// The program's one window: the texture on the left, the fisheye canvas on the right, the
// "Texture" and "Project" buttons and the canvas size field over them.
class TForm1 : public TForm {
 public:
  // Creates the controls and runs FormCreate; failures there are reported and the window still
  // opens.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Owned by the window, in creation order (later ones lie on top).
  TImage* Ima_fish;
  TImage* Ima_cyl;
  TButton* Button1;
  TOpenPictureDialog* OpenPictureDialog1;
  TButton* Button2;
  TEdit* Edit1;
  TLabel* Label1;

  // Loads the start-up texture and canvas from the current directory.
  void FormCreate(QObject* Sender);
  // "Project": resamples the texture into the canvas, saves it beside the texture, repaints.
  void Button1Click(QObject* Sender);
  // Leaving the size field reloads the canvas file it names.
  void Edit1Exit(QObject* Sender);
  // "Texture": opens the picture dialog.
  void Button2Click(QObject* Sender);
  // The accepted file becomes the texture.
  void OpenPictureDialog1CanClose(QObject* Sender, bool& CanClose);

 private:
  void createControls();
  void wireEvents();

  // The remembered texture path as of the last texture that loaded.
  std::string loadedTexturePath_;
};

}  // namespace vorrelind
