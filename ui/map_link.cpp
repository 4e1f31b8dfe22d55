// The map's line in the green-text area.
#include "map_link.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// At the right end of the text's first line, where the memo shows it now.
void Place(const vcl::Memo* memo, LoaderWarningLine* link) {
  const QRect first = memo->cursorRect(QTextCursor(memo->document()));
  const QFontMetrics metrics(link->font());
  const int width = metrics.horizontalAdvance(QString::fromUtf8(kMapLinkText)) + 8;
  const int height = std::max(first.height(), metrics.height());
  link->setGeometry(memo->viewport()->width() - width, first.top() + (first.height() - height) / 2, width,
                    height);
}

// Keeps the line in its place as the box resizes (a scroll bar comes).
class FollowViewport final : public QObject {
 public:
  FollowViewport(vcl::Memo* memo, LoaderWarningLine* link) : QObject(link), memo_(memo), link_(link) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Place(memo_, link_);
    return false;
  }

 private:
  vcl::Memo* memo_;
  LoaderWarningLine* link_;
};

}  // namespace

LoaderWarningLine* AddMapLink(vcl::Memo* memo) {
  auto* link = new LoaderWarningLine(memo->viewport(), QStringLiteral("LabelKarte"), QRect(),
                                     vcl::SansFont(13, true), vcl::clGreen);
  link->setAccessibleName(QStringLiteral("Karte der Liste"));
  link->setAccessibleDescription(QStringLiteral("Öffnet die Karte der eben umgewandelten Liste"));
  link->SetWarning(QString::fromUtf8(kMapLinkText), true);
  link->setAutoFillBackground(false);
  memo->viewport()->installEventFilter(new FollowViewport(memo, link));
  // With the text: it scrolls away with the first line, and comes back.
  QObject::connect(memo->verticalScrollBar(), &QScrollBar::valueChanged, link,
                   [memo, link] { Place(memo, link); });
  QObject::connect(memo, &QPlainTextEdit::textChanged, link, [memo, link] { Place(memo, link); });
  link->hide();
  return link;
}
