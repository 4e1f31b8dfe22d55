// The warning under the completion text when the file just written holds
// lines that a POI loader would refuse: judged by the same rules as
// `poiwerk-cli check`, while the run writes them. A click on it shows the
// lines with their reasons.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pass/line_report.h"

class RefusedLines final : public poiwerk::LineObserver {
 public:
  void LineChanged(const poiwerk::LineChange&) override {}
  void LineRefused(const poiwerk::LineRefusal&) override {}
  void WrittenLineRefused(const poiwerk::LineRefusal& refusal) override;
  // It only counts and keeps line numbers: the run may tell it on its
  // worker thread while the window waits.
  bool TakesLinesOnAWorker() const override { return true; }

  std::uint64_t Count() const { return count_; }
  // UTF-8: "Achtung: 4 Zeilen würde der POI Loader ablehnen (Zeilen 1–4)",
  // naming at most `runsNamed` runs of consecutive line numbers ("…" for
  // the rest; none at all with 0), then the hint at the details; empty when
  // no line was refused.
  std::string Warning(std::size_t runsNamed = kRunsKept) const;
  // Whether Warning(runsNamed) names every refused line.
  bool NamesAll(std::size_t runsNamed) const { return !more_ && runsNamed >= runs_.size(); }
  // One line per refused line, "Zeile 4: Länge 'Points' ist keine
  // Dezimalzahl; …", in the words of `poiwerk-cli check`; at most
  // kDetailsKept, then one line that says how many more there are.
  QStringList Details() const;

  // The runs a warning can name; a list with more has "…" behind them.
  static constexpr std::size_t kRunsKept = 16;
  static constexpr std::size_t kDetailsKept = 1000;

 private:
  struct Run {
    std::uint64_t first;
    std::uint64_t last;
  };
  std::vector<Run> runs_;
  bool more_ = false;  // refused lines beyond the runs kept
  std::uint64_t count_ = 0;
  QStringList details_;
};

// The warning's line in the window: red bold text on the window's
// background, cut to its width. With a click action it is a button (mouse,
// Tab and Space); without one, a plain note.
class LoaderWarningLine final : public QAbstractButton {
  Q_OBJECT
 public:
  LoaderWarningLine(QWidget* parent, const QString& name, const QRect& bounds, const QFont& font,
                    const QColor& color);
  // Shows `text`, cut in the middle where it is wider than the line; with
  // `clickable` false the line takes no focus and no click.
  void SetWarning(const QString& text, bool clickable);
  bool Clickable() const { return focusPolicy() != Qt::NoFocus; }
  // The text as drawn, after any cut.
  QString Shown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// The refused lines in a window of their own, modal, with one "OK": the
// heading, what to do about such lines (kLoaderDetailsAdvice), the lines.
inline constexpr const char* kLoaderDetailsAdvice =
    "Diese Zeilen in der Liste löschen oder mit einem ; am Zeilenanfang zu Kommentaren machen.";
// With `showMap`, a button "Karte" as well, that opens the map of the list
// over the window (which it is given).
using LoaderDetailsMap = std::function<void(QWidget*)>;
void ShowLoaderDetails(QWidget* owner, const QString& heading, const QStringList& lines,
                       const LoaderDetailsMap& showMap = {});
