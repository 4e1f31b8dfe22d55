// The info window.
#include "about.h"

#include <QStringList>

namespace {

// 74 hyphens, built once during static initialisation. AboutText reads it, so no static
// initialiser in another source file may call that function, since it could run first and get an
// empty rule.
const QString kRule(74, QLatin1Char('-'));

}  // namespace

QString AboutText() {
  // One entry is one line of the window. Neighbouring literals inside one QStringLiteral merge
  // into a single entry, so a wrap in the source adds no line break, and an empty QString gives a
  // blank line.
  const QStringList lines = {
      QStringLiteral("Programm Beschreibung: "),
      QStringLiteral("Das Programm wandelt eine *.asc Stellplatz-Liste in diverse Formate um."),
      QString(),
      QStringLiteral("Details: Das Programm ist eine Weiterentwicklung des Programms Poiwerk 1.0. "),
      QStringLiteral("Ich habe beim Software Update meines Nüvi 660 auf Version 4.60 festgestellt, "
                     "dass Garmin die Darstellung "),
      QStringLiteral("auf dem Nüvi Bildschirm geändert hat. Neu werden auf dem Nüvi 660, 2 Zeilen "
                     "angezeigt. Ein grosser Teil "),
      QStringLiteral("der Anzeigeprobleme ist dadurch behoben, und mein Programm \"Poiwerk 1.0\" ist "
                     "eigentlich in dieser Form"),
      QStringLiteral("nicht mehr nötig. Einen Schönheitsfehler habe ich aber noch festgestellt:"),
      QStringLiteral("Wenn eine sehr lange Zeile übertragen wird, wird der letzte Teil der Zeile "
                     "immer noch abgeschnitten. "),
      QStringLiteral("Das neue Programm behebt die Anzeigeprobleme beim Nüvi 660."),
      QStringLiteral("Bei allen Umwandlungen (Knopf 1-3) werden die Koordinaten auf Schreibfehler "
                     "(, anstelle . als Trennzeichen) "),
      QStringLiteral("geprüft und korrigiert. (Der PoiLoader würde nach diesem Fehler die "
                     "Uebertragung abbrechen)."),
      QString(),
      kRule,
      QString(),
      QStringLiteral("   Stellplatzdaten Download auf: https://www.openstreetmap.org   und  "
                     "https://overpass-turbo.eu "),
      QString(),
      QStringLiteral("   Programm Download auf: https://poiwerk.example.org"),
      QString(),
      kRule,
      QString(),
      QStringLiteral("Auch für ein E-Mail von \"zufriedenen\" Benützern dieses Programms bin ich "
                     "dankbar."),
      QStringLiteral("Zur Abwehr von SPAM-Mails, bitte bei E-Mails in der Betreffzeile: Poiwerk "
                     "eingeben."),
      QStringLiteral("Ich wünsche euch allen schöne und unfallfreie Reisen."),
      QString(),
      QStringLiteral("Poiwerk-Projekt"),
      QStringLiteral("Musterweg 1"),
      QStringLiteral("12345 Musterstadt   https://poiwerk.example.org   poiwerk@example.org"),
  };
  // The separator goes between entries only: 28 entries give 27 CR LF pairs, and the text ends
  // without one.
  return lines.join(QStringLiteral("\r\n"));
}

TAboutBox::TAboutBox(QWidget* owner) : vcl::DialogForm(owner) {
  using namespace vcl;
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Programm Poiwerk"));
  SetClientSize(723, 518);
  SetColor(clBtnFace());
  setFont(SansFont(11));

  // Created first, so it comes first in the tab order and has the focus
  // when the window opens.
  Button1 = new Button(this, "Button1", QRect(632, 472, 75, 25), QStringLiteral("zurück"), SansFont(11));
  Button1->SetOnClick([this] { Button1Click(); });

  // The memo spans x 8 to 713 and y 8 to 513, so it covers the button's whole area, x 632 to 707
  // and y 472 to 497. Changing either rectangle affects that overlap.
  Memo1 = new Memo(this, "Memo1", QRect(8, 8, 705, 505), SansFont(13), clWindowText());
  Memo1->setReadOnly(true);
  Memo1->setFrameStyle(QFrame::NoFrame);
  // A changed copy of the palette is set back, so the other colour roles stay as they were. Base
  // is the background role of text fields; giving it the form's own colour makes the frameless
  // memo blend into the window.
  QPalette memoColors = Memo1->palette();
  memoColors.setColor(QPalette::Base, clBtnFace());
  Memo1->setPalette(memoColors);
  Memo1->SetText(AboutText());

  // Qt stacks later siblings above earlier ones, so without this the memo would hide the button.
  Button1->raise();  // over the lower right corner of the text
  Button1->setFocus();
}

void TAboutBox::Button1Click() { close(); }
