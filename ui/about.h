// The info window opened by the "Info" panel: a fixed text about the program
// and a button "zurück" that closes it.
#pragma once

#include "vcl_layer.h"

class TAboutBox : public vcl::DialogForm {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner);

  vcl::Memo* Memo1;
  vcl::Button* Button1;

  void Button1Click();
};

// The 28 lines of the info text, joined by CR LF.
QString AboutText();
