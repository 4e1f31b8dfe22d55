// The overwrite confirmation shown before button 3 replaces its input.
// Its only result is the flag OverwriteConfirmed.
#pragma once

#include "vcl_layer.h"

class TLoeschenBox : public vcl::DialogForm {
  Q_OBJECT
 public:
  explicit TLoeschenBox(QWidget* owner);

  vcl::Label* Label1;
  vcl::SpeedButton* SpeedButtonJa;
  vcl::SpeedButton* SpeedButtonNein;

  void FormCreate();
  void SpeedButtonJaClick();
  void SpeedButtonNeinClick();
};

// The confirmation while it exists; set and cleared by the main window.
extern TLoeschenBox* LoeschenBox;
