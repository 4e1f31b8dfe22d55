// A thin layer over Qt Widgets with the pieces the windows were designed
// with: forms, labels, speed buttons, a click panel, memos, pictures, the
// open-file dialog, the two message boxes and the beep.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace vcl {

// ---- Text -----------------------------------------------------------------

// Byte strings of the conversion are Windows-1252; this gives their meaning.
QString FromWindows1252(std::string_view bytes);
// A file name as the file layer takes it: UTF-8 on Windows (never the ANSI
// code page, which has no room for most names), the local 8-bit form elsewhere.
std::string ToLocalFileName(const QString& fileName);
QString FromLocalFileName(std::string_view bytes);
// The file a name from the open-file dialog or a drop means, as the file
// layer takes it. Where the system's name is not valid UTF-8 (a list from an
// old stick, "M\xfchle.asc"), Qt shows it with a replacement character,
// which names no file: then the one file of the folder that Qt shows so is
// the one meant. Else as ToLocalFileName.
std::string LocalFileNameOf(const QString& fileName);
// A description that came from the file layer (an error text with a path in
// it): UTF-8 on Windows, the local 8-bit encoding elsewhere.
QString FromPlatformText(std::string_view bytes);

// ---- Fonts and colours ------------------------------------------------------

// The window font at a character height in pixels: "MS Sans Serif" where it
// exists, else the nearest sans face (see FontFamilies in the .cpp).
QFont SansFont(int pixelHeight, bool bold = false);

inline const QColor clRed{255, 0, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clGreen{0, 128, 0};
inline const QColor clBlack{0, 0, 0};
QColor clWindowText();
QColor clBtnFace();
QColor clScrollBar();

// ---- Application ------------------------------------------------------------

// The application title: the caption of the application's error box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Qt's own texts (file dialog, message boxes, context menus) in German,
// whatever the system's language: Qt's German translation from the system
// where it has one, else the copy built into the program.
// Returns false when neither could be loaded.
bool UseGermanTexts();

// The program stores no settings. Qt's file dialog would write its last
// folder and history into the user's configuration on every use; this
// points Qt's settings at a place that can never be created.
void StoreNoSettings();

using Handler = std::function<void()>;

// Runs an event handler. A failure that leaves it is shown in the
// application's error box and goes no further, so no exception ever crosses
// Qt's event loop; the window then goes on as it was.
void RunHandler(QWidget* owner, const Handler& handler) noexcept;

// The application's error box: caption ApplicationTitle(), stop symbol, "OK".
void ShowApplicationError(QWidget* owner, const QString& message);
// The message dialog of the error type: caption "Fehler", error symbol, "OK".
void ShowErrorMessage(QWidget* owner, const QString& message);

// ---- Forms ------------------------------------------------------------------

// A window with an ordinary, resizable frame.
class Form : public QWidget {
  Q_OBJECT
 public:
  explicit Form(QWidget* parent = nullptr);
  // Outer (frame) position and size on the screen, as designed.
  void SetBounds(int left, int top, int width, int height);
  void SetStayOnTop(bool on);
  void SetColor(const QColor& color);
  // The factor by which the window was shown smaller so that it fits its
  // screen's available area with its frame; 1 where it fits as designed.
  double FitFactor() const { return fitFactor_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Scales every control's place and size, every font and every picture by
  // `factor`, from the window's top left corner.
  void ScaleContents(double factor);

  QRect outer_;
  bool outerFitted_ = false;
  double fitFactor_ = 1.0;
};

// A window with a dialog frame of fixed size, no buttons in its title bar,
// shown modally with its frame in the middle of the screen. Escape does not
// close it, and it cannot be minimised.
class DialogForm : public QDialog {
  Q_OBJECT
 public:
  explicit DialogForm(QWidget* owner);
  void SetClientSize(int width, int height);
  void SetColor(const QColor& color);
  int ShowModal();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
};

// ---- Controls ---------------------------------------------------------------

// A static text that sizes itself to its text and breaks lines only at its
// line breaks; transparent, so it shows the window's background.
class Label : public QLabel {
  Q_OBJECT
 public:
  Label(QWidget* parent, const QString& name, int left, int top, const QFont& font, const QColor& color);
  void SetCaption(const QString& caption);
};

// A button that takes no focus and shows a picture beside its caption.
class SpeedButton : public QToolButton {
  Q_OBJECT
 public:
  SpeedButton(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption,
              const QFont& font, const QColor& color, const QPixmap& glyph = {});
  void SetOnClick(Handler handler);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A raised panel with a centred caption that acts as a button on a mouse
// click only; it takes no focus.
class Panel : public QLabel {
  Q_OBJECT
 public:
  Panel(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption, const QFont& font);
  void SetOnClick(Handler handler);
  // What a mouse click does; screen readers press the panel this way.
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Handler onClick_;
  bool pressed_ = false;
};

// An ordinary push button.
class Button : public QPushButton {
  Q_OBJECT
 public:
  Button(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption,
         const QFont& font);
  void SetOnClick(Handler handler);
};

// A multi-line text box that wraps long lines and has no scroll bars unless
// asked for one. Its text has CR LF between lines, as the program reads and
// writes it.
class Memo : public QPlainTextEdit {
  Q_OBJECT
 public:
  Memo(QWidget* parent, const QString& name, const QRect& bounds, const QFont& font, const QColor& color);
  QString Text() const;
  void SetText(const QString& text);
  // A vertical scroll bar while the text has more lines than the box shows;
  // none, and the box as without it, while the text fits.
  void SetVerticalScrollBarAsNeeded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Shows or hides the scroll bar asked for by the text as it now wraps.
  void FitScrollBar();
  // Whether the letters of the text's last line lie inside the box, scrolled
  // to its top, at the present width.
  bool TextFits() const;

  bool scrollBarAsNeeded_ = false;
  bool fitting_ = false;  // the bar's change resizes the box once more
};

// A picture drawn at its top left corner.
class Image : public QLabel {
  Q_OBJECT
 public:
  Image(QWidget* parent, const QString& name, const QRect& bounds, const QPixmap& picture);
  // The picture has `baked` as its background (a JPEG cannot leave it
  // out): from now on it is drawn on the window's own background instead,
  // whatever colour the system gives it, also after the palette changes.
  void DrawOnWindowBackground(const QColor& baked);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitBackground();
  QImage picture_;  // as loaded
  QColor baked_;    // invalid: the picture as it is
};

// `picture` with its background `baked` replaced by `background`: a pixel
// within `tolerance` of `baked` in each channel (a JPEG's noise) becomes
// `background`; a pixel a little farther off, at the edge of the drawing,
// moves towards it in part, so that no seam of the old colour stays.
QImage OnBackground(const QImage& picture, const QColor& baked, const QColor& background, int tolerance = 32);

// ---- Open-file dialog and beep (the seams that tests replace) -----------------

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // Delphi-style filter: "description|patterns|description|patterns...".
  QString Filter;
  QString FileName;
  // Whether the user may choose several files at once (then only files
  // that exist); the next Execute puts them all, in the dialog's order, in
  // FileNames, and the first in FileName.
  bool Several = false;
  QStringList FileNames;
  // Shows the dialog and waits; true when a file was chosen, which is then
  // in FileName (and FileNames).
  virtual bool Execute(QWidget* owner) = 0;
};

// Qt's name filters for a Delphi-style filter.
QStringList NameFilters(const QString& delphiFilter);

// The system's open-file dialog with its default settings: no read-only
// check box, resizable, a typed name accepted whether it exists or not.
// It opens in the folder of the file chosen last in this run (kept in
// memory only), else in the current folder.
class SystemOpenDialog : public OpenDialog {
 public:
  bool Execute(QWidget* owner) override;
  QString LastFolder() const { return lastFolder_; }

 private:
  QString lastFolder_;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep() = 0;
};

// The system's default beep; returns at once.
class SystemBeeper : public Beeper {
 public:
  void Beep() override;
};

}  // namespace vcl
