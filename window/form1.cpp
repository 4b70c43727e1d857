#include "window/form1.h"

#include <QRect>

#include <cstdint>

#include "controls/handler.h"
#include "imaging/pixels/bitmap.h"
#include "naming/file_names.h"
#include "projection/exact/fisheye.h"
#include "runtime/strings.h"

namespace vorrelind {
namespace {

// Outer bounds of the window on the screen, frame included, in logical pixels.
const QRect kWindowBounds(426, 607, 776, 290);

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  createControls();
  wireEvents();
  invokeHandler([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  delete OpenPictureDialog1;
}

void TForm1::createControls() {
  setCaption("Vorrelind v0.1 by Quenvarro");
  setColor(clBlack);
  setOuterBounds(kWindowBounds);

  Ima_fish = new TImage(this);
  Ima_fish->setGeometry(512, 0, 256, 256);

  Ima_cyl = new TImage(this);
  Ima_cyl->setGeometry(0, 0, 512, 256);

  Button1 = new TButton(this);
  Button1->setGeometry(520, 216, 65, 33);
  Button1->setCaption("Project");

  OpenPictureDialog1 = new TOpenPictureDialog(this);
  OpenPictureDialog1->setFilter("Bitmaps (*.bmp)|*.bmp");

  Button2 = new TButton(this);
  Button2->setGeometry(8, 216, 65, 33);
  Button2->setCaption("Texture");

  Edit1 = new TEdit(this);
  Edit1->setGeometry(520, 8, 81, 21);
  Edit1->setText("2048");

  Label1 = new TLabel(this);
  Label1->setGeometry(608, 8, 23, 13);
  Label1->setCaption(".bmp");
  Label1->setColor(clBlack);
  Label1->setFontColor(clWhite);

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Edit1);
  Button1->setFocus();
}

void TForm1::wireEvents() {
  Button1->OnClick = [this](QObject* Sender) { Button1Click(Sender); };
  Button2->OnClick = [this](QObject* Sender) { Button2Click(Sender); };
  Edit1->OnExit = [this](QObject* Sender) { Edit1Exit(Sender); };
  OpenPictureDialog1->OnCanClose = [this](QObject* Sender, bool& CanClose) {
    OpenPictureDialog1CanClose(Sender, CanClose);
  };
}

void TForm1::FormCreate(QObject*) {
  Ima_cyl->Picture().LoadFromFile("default.bmp");
  Ima_fish->Picture().LoadFromFile("2048.bmp");
}

void TForm1::Button1Click(QObject*) {
  const std::int32_t W = Ima_cyl->Picture().Width();
  const std::int32_t N = StrToInt(Edit1->Text());
  ProjectFisheye(
      [this]() -> TBitmap& { return Ima_cyl->Canvas().Bitmap(); },
      [this]() -> TBitmap& { return Ima_fish->Canvas().Bitmap(); }, N, W,
      [this](std::int64_t percent) { setCaption("Work in progress " + IntToStr(percent) + "%"); });
  Ima_fish->Picture().SaveToFile(ResultFileName(OpenPictureDialog1->FileName()));
  Refresh();
}

void TForm1::Edit1Exit(QObject*) {
  Ima_fish->Picture().LoadFromFile(CanvasFileName(Edit1->Text()));
}

void TForm1::Button2Click(QObject*) {
  OpenPictureDialog1->Execute();
}

void TForm1::OpenPictureDialog1CanClose(QObject*, bool&) {
  // The remembered path becomes the chosen file only once it has loaded, so a result is never
  // named after a texture that failed; until then the previous path stands.
  const std::string chosen = OpenPictureDialog1->FileName();
  OpenPictureDialog1->setFileName(loadedTexturePath_);
  Ima_cyl->Picture().LoadFromFile(chosen);
  OpenPictureDialog1->setFileName(chosen);
  loadedTexturePath_ = chosen;
}

}  // namespace vorrelind
