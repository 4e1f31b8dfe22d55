// The overwrite confirmation. Neither button takes the focus and neither is a
// default or cancel button, so the question cannot be answered by a key.
#include "Loeschen.h"

#include <QApplication>

#include "Poiwerk_Unit1.h"

TLoeschenBox* LoeschenBox = nullptr;

TLoeschenBox::TLoeschenBox(QWidget* owner) : vcl::DialogForm(owner) {
  using namespace vcl;
  setObjectName(QStringLiteral("LoeschenBox"));
  setWindowTitle(QString());
  SetClientSize(265, 155);
  SetColor(clBtnFace());
  setFont(QApplication::font());

  Label1 = new Label(this, "Label1", 24, 24, SansFont(16), clWindowText());
  Label1->SetCaption("Label1");
  SpeedButtonJa = new SpeedButton(this, "SpeedButtonJa", QRect(24, 96, 73, 25), "Ja", SansFont(16), clRed);
  SpeedButtonJa->SetOnClick([this] { SpeedButtonJaClick(); });
  SpeedButtonNein =
      new SpeedButton(this, "SpeedButtonNein", QRect(168, 96, 73, 25), "Nein", SansFont(16), clBlack);
  SpeedButtonNein->SetOnClick([this] { SpeedButtonNeinClick(); });

  RunHandler(this, [this] { FormCreate(); });
}

void TLoeschenBox::FormCreate() { Label1->SetCaption(QStringLiteral("*.asc Datei überschreiben?")); }

void TLoeschenBox::SpeedButtonJaClick() {
  OverwriteConfirmed = 1;
  close();
}

void TLoeschenBox::SpeedButtonNeinClick() {
  OverwriteConfirmed = 0;
  close();
}
