// The layer's Qt side: how each designed piece maps onto a Qt widget.
#include "vcl_layer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "accessible.h"
#include "window_manager.h"

#ifdef Q_OS_WIN
#include "files/utf16_names.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace vcl {

// ---- Text -------------------------------------------------------------------

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes that
// Windows-1252 leaves undefined keep their Latin-1 code points, as Windows
// itself converts them.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString FromWindows1252(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) {
      text.append(QChar(kWindows1252High[byte - 0x80u]));
    } else {
      text.append(QChar(static_cast<char16_t>(byte)));
    }
  }
  return text;
}

#ifdef Q_OS_WIN
// The file layer takes UTF-8 and hands Windows the exact UTF-16 name; an
// unpaired surrogate stays recognisable, so the file layer refuses it.
std::string ToLocalFileName(const QString& fileName) {
  return poiwerk::detail::Utf8FromUtf16(std::u16string_view(
      reinterpret_cast<const char16_t*>(fileName.utf16()), static_cast<std::size_t>(fileName.size())));
}

QString FromLocalFileName(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FromPlatformText(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Windows names are UTF-16 and reach Qt whole.
std::string LocalFileNameOf(const QString& fileName) { return ToLocalFileName(fileName); }
#else
std::string ToLocalFileName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

QString FromLocalFileName(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString FromPlatformText(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string LocalFileNameOf(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  const QString name = fileName.mid(slash + 1);
  if (!name.contains(QChar(QChar::ReplacementCharacter)) || QFile::exists(fileName)) {
    return ToLocalFileName(fileName);
  }
  const std::string folder = slash < 0 ? std::string(".") : ToLocalFileName(fileName.left(slash + 1));
  std::string found;
  int matches = 0;
  if (DIR* entries = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(entries)) {
      if (FromLocalFileName(entry->d_name) == name) {
        found = entry->d_name;
        ++matches;
      }
    }
    closedir(entries);
  }
  // None, or several that Qt shows alike: the name as it is, which the run
  // reports as a file it cannot open.
  if (matches != 1) return ToLocalFileName(fileName);
  return slash < 0 ? found : folder + found;
}
#endif

// ---- Fonts and colours --------------------------------------------------------

QFont SansFont(int pixelHeight, bool bold) {
  QFont font;
  // "MS Sans Serif" on Windows. Elsewhere a face with Arial's (Helvetica's)
  // widths: Liberation Sans or Nimbus Sans measure the window's texts within
  // a few pixels of their designed sizes, while DejaVu Sans runs about 12 %
  // wider and only stands in when nothing better is installed.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Arimo"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

QColor clWindowText() { return QApplication::palette().color(QPalette::WindowText); }

QColor clBtnFace() { return QApplication::palette().color(QPalette::Button); }

QColor clScrollBar() {
#ifdef Q_OS_WIN
  const DWORD rgb = GetSysColor(COLOR_SCROLLBAR);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
#else
  // No desktop outside Windows has a scroll-bar colour; this is the
  // Windows default, the grey the window was designed on.
  return QColor(212, 208, 200);
#endif
}

// ---- Application --------------------------------------------------------------

void SetApplicationTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

bool UseGermanTexts() {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  static QTranslator translator;
  // The system's copy first, so that it follows the installed Qt; the
  // built-in one where the system has none (no Qt translations installed,
  // or Qt built into the program).
  const bool loaded =
      translator.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      translator.load(QStringLiteral(":/translations/qtbase_de.qm"));
  if (loaded) QCoreApplication::installTranslator(&translator);
  return loaded;
}

void StoreNoSettings() {
  // Qt keeps user settings in files below a folder; here that folder would
  // be the program file itself, which can never become a folder, so every
  // attempt to save fails quietly and nothing is written. (On Windows Qt's
  // own settings go to the registry, which this does not change.)
  QString nowhere = QCoreApplication::applicationFilePath();
  if (!QFileInfo(nowhere).isFile()) {
#ifdef Q_OS_WIN
    nowhere = QStringLiteral("NUL");
#else
    nowhere = QStringLiteral("/dev/null");
#endif
  }
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

namespace {

void ShowMessageBox(QWidget* owner, const QString& objectName, const QString& caption,
                    const QString& message) {
  QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::NoButton,
                  owner != nullptr ? owner->window() : nullptr);
  box.setObjectName(objectName);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OK"));
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace

void ShowApplicationError(QWidget* owner, const QString& message) {
  ShowMessageBox(owner, QStringLiteral("ApplicationErrorBox"), ApplicationTitle(), message);
}

void ShowErrorMessage(QWidget* owner, const QString& message) {
  ShowMessageBox(owner, QStringLiteral("ErrorMessageDialog"), QStringLiteral("Fehler"), message);
}

void RunHandler(QWidget* owner, const Handler& handler) noexcept {
  QString message;
  try {
    handler();
    return;
  } catch (const std::exception& failure) {
    message = QString::fromUtf8(failure.what());
  } catch (...) {
    message = QStringLiteral("Unbekannter Fehler");
  }
  try {
    ShowApplicationError(owner, message);
  } catch (...) {
    // Not even the box could be shown; the window still goes on.
  }
}

// ---- Forms --------------------------------------------------------------------

namespace {

// The frame of a window on the Windows desktop the window was designed on,
// used for the client size until the real frame is known.
constexpr int kDesignFrameWidth = 8;
constexpr int kDesignFrameHeight = 34;

}  // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) { UseOwnAccessibleRoles(); }

void Form::SetBounds(int left, int top, int width, int height) {
  outer_ = QRect(left, top, width, height);
  move(left, top);
  resize(width - kDesignFrameWidth, height - kDesignFrameHeight);
}

void Form::SetStayOnTop(bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); }

void Form::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  setAutoFillBackground(true);
}

namespace {

// The frame the window system puts around a top-level window, known before
// the window first appears where the window system can tell it.
QMargins FrameMargins(QWidget* window) {
  QMargins extents;
  if (wm::FrameExtentsBeforeMap(window, extents)) return extents;
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                  frame.bottom() - client.bottom());
}

}  // namespace

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Where the window system tells its frame, the outer size is exact from
  // the first showing on; later showings keep what the user made of it.
  if (outerFitted_ || !outer_.isValid()) return;
  outerFitted_ = true;
  const QMargins known = FrameMargins(this);
  QScreen* screen = this->screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  if (area.isValid() && (outer_.width() > area.width() || outer_.height() > area.height())) {
    // Too large for the screen (a small one, or a large scale factor): the
    // whole window smaller by one factor, its frame as it is, all of it
    // inside the area. Until the window system tells its frame, the frame
    // is taken to be the design's.
    const QMargins frame = known.isNull()
                               ? QMargins(kDesignFrameWidth / 2, kDesignFrameHeight - kDesignFrameWidth / 2,
                                          kDesignFrameWidth / 2, kDesignFrameWidth / 2)
                               : known;
    const QSize design(outer_.width() - kDesignFrameWidth, outer_.height() - kDesignFrameHeight);
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    // A frame slimmer than the design's may leave room for the designed
    // client area: then only the frame is smaller.
    const double factor = std::min({1.0, static_cast<double>(area.width() - frameWidth) / design.width(),
                                    static_cast<double>(area.height() - frameHeight) / design.height()});
    if (factor < 1.0) ScaleContents(factor);
    const QSize client(static_cast<int>(design.width() * factor), static_cast<int>(design.height() * factor));
    const int left = std::clamp(outer_.left(), area.left(), area.right() + 1 - client.width() - frameWidth);
    const int top = std::clamp(outer_.top(), area.top(), area.bottom() + 1 - client.height() - frameHeight);
    setGeometry(left + frame.left(), top + frame.top(), client.width(), client.height());
    return;
  }
  if (known.isNull()) return;
  // The window exists by now, and Qt places an existing window by its
  // client area.
  setGeometry(outer_.left() + known.left(), outer_.top() + known.top(),
              outer_.width() - known.left() - known.right(), outer_.height() - known.top() - known.bottom());
}

void Form::ScaleContents(double factor) {
  fitFactor_ = factor;
  const auto scaled = [factor](int value) { return static_cast<int>(std::lround(value * factor)); };
  // Fonts first, so that labels size themselves to their new texts; rounded
  // down, so that no text grows out of the place its control now has.
  const auto fontScaled = [factor](int pixels) {
    return std::max(1, static_cast<int>(std::floor(pixels * factor + 1e-9)));
  };
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    if (!widget->testAttribute(Qt::WA_SetFont) || widget->font().pixelSize() <= 0) continue;
    QFont font = widget->font();
    font.setPixelSize(fontScaled(font.pixelSize()));
    widget->setFont(font);
  }
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;
    const QRect from = control->geometry();
    const QPoint topLeft(scaled(from.left()), scaled(from.top()));
    const QPoint end(scaled(from.left() + from.width()), scaled(from.top() + from.height()));
    if (auto* image = qobject_cast<Image*>(control); image != nullptr && !image->pixmap().isNull()) {
      const QPixmap picture = image->pixmap();
      image->setPixmap(picture.scaled(QSize(scaled(picture.width()), scaled(picture.height())),
                                      Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control);
        button != nullptr && !button->icon().isNull()) {
      button->setIconSize(QSize(scaled(button->iconSize().width()), scaled(button->iconSize().height())));
    }
    if (qobject_cast<Label*>(control) != nullptr) {
      control->move(topLeft);
      control->adjustSize();
    } else {
      control->setGeometry(QRect(topLeft, end - QPoint(1, 1)));
    }
  }
}

DialogForm::DialogForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setModal(true);
}

void DialogForm::SetClientSize(int width, int height) { setFixedSize(width, height); }

void DialogForm::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  setAutoFillBackground(true);
}

int DialogForm::ShowModal() { return exec(); }

void DialogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Title bar without buttons; an empty caption stays empty.
  wm::SetDialogFrame(this);
  if (windowTitle().isEmpty()) wm::SetEmptyTitle(this);
  // The frame, not only the client area, in the middle of the screen.
  QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
  if (screen == nullptr) return;
  const QMargins frame = FrameMargins(this);
  const QRect area = screen->geometry();
  const int outerWidth = width() + frame.left() + frame.right();
  const int outerHeight = height() + frame.top() + frame.bottom();
  // Placed by its client area: move() would place the frame once Qt knows
  // it, as when the window comes back after a minimise.
  setGeometry(area.x() + (area.width() - outerWidth) / 2 + frame.left(),
              area.y() + (area.height() - outerHeight) / 2 + frame.top(), width(), height());
}

void DialogForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The window has no minimise box. A window manager that minimises it all
  // the same (some offer it in every title bar, and take the main window
  // along) gets it back at once, and the main window with it.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (parentWidget() != nullptr) {
      QWidget* owner = parentWidget()->window();
      owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    }
  }
}

void DialogForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // only a button or the window system closes the window
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- Controls -----------------------------------------------------------------

namespace {

void SetTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(role, color);
  widget->setPalette(pal);
}

}  // namespace

Label::Label(QWidget* parent, const QString& name, int left, int top, const QFont& font, const QColor& color)
    : QLabel(parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFont(font);
  SetTextColor(this, QPalette::WindowText, color);
  move(left, top);
}

void Label::SetCaption(const QString& caption) {
  setText(caption);
  adjustSize();
}

SpeedButton::SpeedButton(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption,
                         const QFont& font, const QColor& color, const QPixmap& glyph)
    : QToolButton(parent) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(glyph.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  setIcon(QIcon(glyph));
  setIconSize(QSize(16, 16));
  setText(caption);
  setFont(font);
  SetTextColor(this, QPalette::ButtonText, color);
  setGeometry(bounds);
}

void SpeedButton::SetOnClick(Handler handler) {
  connect(this, &QToolButton::clicked, this,
          [this, handler = std::move(handler)] { RunHandler(this, handler); });
}

void SpeedButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The style draws the bevel; the picture and the caption lines are drawn
  // here as one block in the middle, each line centred.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);

  const QFontMetrics metrics(font());
  const QSize textSize = metrics.size(0, text());
  const bool hasGlyph = !icon().isNull();
  const int glyphSpace = hasGlyph ? iconSize().width() + 4 : 0;
  const int shift = isDown() ? 1 : 0;
  const int left = (width() - glyphSpace - textSize.width()) / 2 + shift;
  if (hasGlyph) {
    const QPixmap glyph = icon().pixmap(iconSize());
    painter.drawPixmap(left, (height() - iconSize().height()) / 2 + shift, glyph);
  }
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(QRect(left + glyphSpace, (height() - textSize.height()) / 2 + shift, textSize.width(),
                         textSize.height()),
                   Qt::AlignHCenter | Qt::AlignTop, text());
}

Panel::Panel(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption,
             const QFont& font)
    : QLabel(parent) {
  UseOwnAccessibleRoles();
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAlignment(Qt::AlignCenter);
  setTextFormat(Qt::PlainText);
  setText(caption);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, clBtnFace());
  pal.setColor(QPalette::WindowText, clWindowText());
  setPalette(pal);
  setAutoFillBackground(true);
  setGeometry(bounds);
}

void Panel::SetOnClick(Handler handler) { onClick_ = std::move(handler); }

void Panel::Click() {
  if (onClick_) RunHandler(this, onClick_);
}

void Panel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void Panel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) Click();
}

Button::Button(QWidget* parent, const QString& name, const QRect& bounds, const QString& caption,
               const QFont& font)
    : QPushButton(caption, parent) {
  setObjectName(name);
  setFont(font);
  setGeometry(bounds);
}

void Button::SetOnClick(Handler handler) {
  connect(this, &QPushButton::clicked, this,
          [this, handler = std::move(handler)] { RunHandler(this, handler); });
}

Memo::Memo(QWidget* parent, const QString& name, const QRect& bounds, const QFont& font, const QColor& color)
    : QPlainTextEdit(parent) {
  setObjectName(name);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFont(font);
  SetTextColor(this, QPalette::Text, color);
  setGeometry(bounds);
}

QString Memo::Text() const {
  QString text = toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

void Memo::SetText(const QString& text) {
  // CR LF, a lone CR and a lone LF each break a line.
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setPlainText(lines);
  FitScrollBar();
}

void Memo::SetVerticalScrollBarAsNeeded() {
  scrollBarAsNeeded_ = true;
  // Typed text too; after the edit, which is still under way at the signal.
  connect(this, &QPlainTextEdit::textChanged, this, &Memo::FitScrollBar, Qt::QueuedConnection);
  FitScrollBar();
}

void Memo::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  FitScrollBar();
}

void Memo::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  FitScrollBar();
}

void Memo::FitScrollBar() {
  if (!scrollBarAsNeeded_ || fitting_) return;
  fitting_ = true;
  // Not Qt's own rule (Qt::ScrollBarAsNeeded), which counts a line whole
  // only with its height rounded up to whole pixels and its leading: the
  // four lines of a GPI run, whose letters the box shows whole, would get a
  // bar the memo never had. Measured without the bar, as the text wraps then.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (!TextFits()) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fitting_ = false;
}

bool Memo::TextFits() const {
  QTextDocument* text = document();
  qreal top = text->documentMargin();  // of the block, in the box
  for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
    const qreal height = text->documentLayout()->blockBoundingRect(block).height();  // lays it out
    if (block.next().isValid()) {
      top += height;
      continue;
    }
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0) return true;
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    return top + line.y() + line.ascent() + line.descent() <= viewport()->height();
  }
  return true;
}

Image::Image(QWidget* parent, const QString& name, const QRect& bounds, const QPixmap& picture)
    : QLabel(parent) {
  setObjectName(name);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setPixmap(picture);
  setGeometry(bounds);
}

void Image::DrawOnWindowBackground(const QColor& baked) {
  picture_ = pixmap().toImage();
  baked_ = baked;
  FitBackground();
}

void Image::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && baked_.isValid()) FitBackground();
}

void Image::FitBackground() {
  setPixmap(QPixmap::fromImage(OnBackground(picture_, baked_, palette().color(QPalette::Window))));
}

QImage OnBackground(const QImage& picture, const QColor& baked, const QColor& background, int tolerance) {
  QImage out = picture.convertToFormat(QImage::Format_RGB32);
  const int from[3] = {baked.red(), baked.green(), baked.blue()};
  const int to[3] = {background.red(), background.green(), background.blue()};
  // Up to three times the tolerance off, a pixel moves by a share of the
  // change that falls to nothing.
  const int edge = 3 * tolerance;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int rgb[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
      int off = 0;
      for (int k = 0; k < 3; ++k) off = std::max(off, std::abs(rgb[k] - from[k]));
      if (off >= edge) continue;
      int moved[3];
      for (int k = 0; k < 3; ++k) {
        moved[k] = off <= tolerance
                       ? to[k]
                       : std::clamp(rgb[k] + (to[k] - from[k]) * (edge - off) / (edge - tolerance), 0, 255);
      }
      line[x] = qRgb(moved[0], moved[1], moved[2]);
    }
  }
  return out;
}

// ---- Open-file dialog and beep ------------------------------------------------

QStringList NameFilters(const QString& delphiFilter) {
  QStringList filters;
  const QStringList parts = delphiFilter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the last parentheses of an entry, so they
    // are added unless the description already ends with them.
    const QString suffix = QStringLiteral("(") + patterns + QStringLiteral(")");
    filters.append(description.endsWith(suffix) ? description : description + QLatin1Char(' ') + suffix);
  }
  return filters;
}

#ifdef Q_OS_WIN
namespace {

// Qt's file dialog saves its history when it is destroyed, and on Windows
// that goes to the registry, whatever StoreNoSettings says. So one dialog
// serves every showing and is never destroyed: it belongs to its owner only
// while it is shown, so that no window takes it along when it goes.
//
// Making the dialog reads that history, through a settings object whose first
// registry key, HKEY_CURRENT_USER\Software\QtProject\OrganizationDefaults, Qt
// opens for writing and so creates, even only to read it. The keys that the
// making left behind, empty, are removed again at once.
class RegistryLeftAsItWas {
 public:
  RegistryLeftAsItWas() : company_(Exists(kCompany)), defaults_(Exists(kDefaults)) {}
  ~RegistryLeftAsItWas() {
    if (!defaults_) RemoveIfEmpty(kDefaults);
    if (!company_) RemoveIfEmpty(kCompany);
  }
  RegistryLeftAsItWas(const RegistryLeftAsItWas&) = delete;
  RegistryLeftAsItWas& operator=(const RegistryLeftAsItWas&) = delete;

 private:
  static constexpr const wchar_t* kCompany = L"Software\\QtProject";
  static constexpr const wchar_t* kDefaults = L"Software\\QtProject\\OrganizationDefaults";

  static bool Exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // Only a key without values and subkeys: whatever another program keeps
  // there stays.
  static void RemoveIfEmpty(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG asked = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                        nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (asked == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, path);
  }

  bool company_;
  bool defaults_;
};

class KeptDialog {
 public:
  explicit KeptDialog(QWidget* owner) : dialog_(Dialog()) {
    dialog_.setParent(owner, dialog_.windowFlags() | Qt::Dialog);
    dialog_.selectFile(QString());
  }
  ~KeptDialog() { dialog_.setParent(nullptr, dialog_.windowFlags()); }
  KeptDialog(const KeptDialog&) = delete;
  KeptDialog& operator=(const KeptDialog&) = delete;
  QFileDialog& operator*() { return dialog_; }

 private:
  static QFileDialog& Dialog() {
    static QFileDialog* const dialog = [] {
      const RegistryLeftAsItWas registry;
      return new QFileDialog;  // never deleted, see above
    }();
    return *dialog;
  }
  QFileDialog& dialog_;
};

}  // namespace
#endif

namespace {

// Qt's own dialog, where the desktop offers none, opens at a size that cuts
// its columns ("Ver…nis"): wider, within the screen, and the size, type and
// date as wide as the folder's texts, once its widgets are there and each
// time a folder has been read.
void FitColumnsOfOwnDialog(QFileDialog& dialog) {
  QSize size(960, 560);
  if (const QScreen* screen = dialog.screen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size);
  QTimer::singleShot(0, &dialog, [&dialog] {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (view == nullptr || files == nullptr) return;  // the desktop's dialog
    const auto fit = [view] {
      for (int column = 1; column < view->header()->count(); ++column) view->resizeColumnToContents(column);
    };
    fit();
    // Windows keeps one dialog for the program's life: connected once.
    if (view->property("poiwerkFitsColumns").toBool()) return;
    view->setProperty("poiwerkFitsColumns", true);
    // The view is the context of the deferred fit too: a dialog closed
    // before it comes takes it along.
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view,
                     [view, fit] { QTimer::singleShot(0, view, fit); });
  });
}

}  // namespace

bool SystemOpenDialog::Execute(QWidget* owner) {
#ifdef Q_OS_WIN
  KeptDialog kept(owner);
  QFileDialog& dialog = *kept;
#else
  QFileDialog dialog(owner);
#endif
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(Several ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(Filter));
  if (!lastFolder_.isEmpty()) dialog.setDirectory(lastFolder_);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  FitColumnsOfOwnDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileNames = dialog.selectedFiles();
  FileName = FileNames.constFirst();
  lastFolder_ = QFileInfo(FileName).absolutePath();
  return true;
}

void SystemBeeper::Beep() {
#ifdef Q_OS_WIN
  MessageBeep(MB_OK);
#else
  QApplication::beep();
#endif
}

}  // namespace vcl
