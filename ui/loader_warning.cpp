// The loader warning of the main window.
#include "loader_warning.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

// Gathers the written lines that a POI loader would refuse and tells the user about them in two
// stages. WrittenLineRefused takes one refusal at a time and keeps a full count, but only a capped
// number of detail texts and of runs of line numbers. Warning turns count and runs into the
// one-line text, which a LoaderWarningLine can show, and Details supplies the texts for the modal
// window of ShowLoaderDetails. Refusals must arrive in ascending line order, because only the
// latest run is ever extended.
void RefusedLines::WrittenLineRefused(const poiwerk::LineRefusal& refusal) {
  ++count_;
  if (static_cast<std::size_t>(details_.size()) < kDetailsKept) {
    details_.append(QStringLiteral("Zeile %1: ").arg(refusal.Line) +
                    QString::fromStdString(poiwerk::RefusalReasons(refusal)));
  }
  // Once a run found no room, the runs stay as they are; count and details above go on regardless.
  if (more_) return;
  if (!runs_.empty() && runs_.back().last + 1 == refusal.Line) {
    runs_.back().last = refusal.Line;
  } else if (runs_.size() < kRunsKept) {
    runs_.push_back({refusal.Line, refusal.Line});
  } else {
    more_ = true;
  }
}

std::string RefusedLines::Warning(std::size_t runsNamed) const {
  if (count_ == 0) return {};
  const bool one = count_ == 1;
  std::string text = "Achtung: " + std::to_string(count_) + (one ? " Zeile" : " Zeilen") +
                     " w\u00fcrde der POI Loader ablehnen";
  if (runsNamed > 0) {
    text += one ? " (Zeile " : " (Zeilen ";
    const std::size_t named = std::min(runsNamed, runs_.size());
    for (std::size_t i = 0; i < named; ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(runs_[i].first);
      if (runs_[i].last != runs_[i].first) {
        // Two neighbours read better as a pair than as a range.
        text += runs_[i].last == runs_[i].first + 1 ? ", " : "\u2013";
        text += std::to_string(runs_[i].last);
      }
    }
    if (!NamesAll(runsNamed)) text += ", \u2026";
    text += ")";
  }
  return text + " \u2013 Details: hier klicken";
}

QStringList RefusedLines::Details() const {
  QStringList lines = details_;
  // Cannot wrap below zero: each line is counted before its detail may be added.
  const std::uint64_t left = count_ - static_cast<std::uint64_t>(details_.size());
  if (left > 0) {
    lines.append(QStringLiteral("… und %1 %2 (alle nennt poiwerk-cli check)")
                     .arg(left)
                     .arg(left == 1 ? QStringLiteral("weitere Zeile") : QStringLiteral("weitere Zeilen")));
  }
  return lines;
}

LoaderWarningLine::LoaderWarningLine(QWidget* parent, const QString& name, const QRect& bounds,
                                     const QFont& font, const QColor& color)
    : QAbstractButton(parent) {
  setObjectName(name);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::ButtonText, color);
  setPalette(pal);
  setGeometry(bounds);
  SetWarning(QString(), false);
}

// A line that is not clickable also leaves the tab order, so the keyboard cannot reach it either.
void LoaderWarningLine::SetWarning(const QString& text, bool clickable) {
  setText(text);
  setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
  if (clickable) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  update();
}

// Cut in the middle, so that the count at the start and the call to click at the end survive;
// text() keeps the full wording.
QString LoaderWarningLine::Shown() const {
  return QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, width());
}

// QAbstractButton asks this before it takes a mouse press, so a mere note ignores clicks.
bool LoaderWarningLine::hitButton(const QPoint& pos) const { return Clickable() && rect().contains(pos); }

void LoaderWarningLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  const QString shown = Shown();
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Measured with the flags of drawText, so the frame hugs the visible text instead of the whole
    // widget.
    option.rect = QFontMetrics(font()).boundingRect(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// Blocks until the window is closed. The dialog lives on the stack and owns its widgets; an empty
// showMap leaves out the map button.
void ShowLoaderDetails(QWidget* owner, const QString& heading, const QStringList& lines,
                       const LoaderDetailsMap& showMap) {
  QDialog dialog(owner != nullptr ? owner->window() : nullptr);
  dialog.setObjectName(QStringLiteral("LoaderDetails"));
  dialog.setWindowTitle(QStringLiteral("Zeilen, die der POI Loader ablehnen würde"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(heading, &dialog);
  label->setObjectName(QStringLiteral("LoaderDetailsHeading"));
  // Otherwise Qt could take characters such as < in the heading for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  // What the user can do about them, before the list.
  auto* advice = new QLabel(QString::fromUtf8(kLoaderDetailsAdvice), &dialog);
  advice->setObjectName(QStringLiteral("LoaderDetailsAdvice"));
  advice->setTextFormat(Qt::PlainText);
  advice->setWordWrap(true);
  layout->addWidget(advice);
  // Each line wrapped to the window's width, never scrolled sideways; a
  // word longer than the width (a long field) is broken where it must be.
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName(QStringLiteral("LoaderDetailsText"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text->setPlainText(lines.join(QLatin1Char('\n')));
  layout->addWidget(text);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("OK"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  if (showMap) {
    // The lines on the map, beside the others of the list.
    auto* map = new QPushButton(QStringLiteral("Karte"), &dialog);
    map->setObjectName(QStringLiteral("LoaderDetailsMap"));
    map->setAccessibleDescription(QStringLiteral("Öffnet die Karte der Liste mit diesen Zeilen in Rot"));
    // Keeps Enter on OK even while this button has the focus.
    map->setAutoDefault(false);
    // Capturing by reference holds because exec() returns before either object goes away.
    QObject::connect(map, &QPushButton::clicked, &dialog, [&dialog, &showMap] { showMap(&dialog); });
    buttons->addWidget(map);
  }
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  // Smaller on a small screen, as the main window is.
  QSize size(760, 420);
  if (const QScreen* screen = dialog.screen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size);
  dialog.exec();
}
