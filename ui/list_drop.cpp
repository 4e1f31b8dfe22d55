// Taking a list dropped onto a button.
#include "list_drop.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace {

class ListDropFilter final : public QObject {
 public:
  ListDropFilter(QWidget* target, std::function<void(const QString&)> onDrop, DropTaker takes)
      : QObject(target), onDrop_(std::move(onDrop)), takes_(takes) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        dragged_ = takes_(drag->mimeData());
        if (dragged_.isEmpty()) {
          drag->ignore();
        } else {
          drag->acceptProposedAction();
        }
        // A button that would take the list shows so: pressed while the
        // list is over it.
        Highlight(watched, !dragged_.isEmpty());
        return true;
      }
      case QEvent::DragLeave:
        dragged_.clear();
        Highlight(watched, false);
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Some drag sources under X11 no longer hand out their data once the
        // button is released: then the file is the one the drag brought.
        const QMimeData* data = drop->mimeData();
        const QString file = data != nullptr && data->urls().isEmpty() ? dragged_ : takes_(data);
        dragged_.clear();
        Highlight(watched, false);
        if (file.isEmpty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        QPointer<QObject> alive(watched);
        QMetaObject::invokeMethod(
            this,
            [this, alive, file] {
              if (alive) onDrop_(file);
            },
            Qt::QueuedConnection);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  static void Highlight(QObject* target, bool on) {
    if (auto* button = qobject_cast<QAbstractButton*>(target)) button->setDown(on);
  }

  std::function<void(const QString&)> onDrop_;
  DropTaker takes_;
  QString dragged_;  // the list of the drag over the target, if it brings one
};

}  // namespace

QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
  const QString file = urls.constFirst().toLocalFile();
  if (QFileInfo(file).isDir()) return {};
  return file;
}

QString DroppedList(const QMimeData* data) {
  const QString file = DroppedFile(data);
  if (!file.endsWith(QLatin1String(".asc"), Qt::CaseInsensitive)) return {};
  return file;
}

void AcceptListDrops(QWidget* target, std::function<void(const QString&)> onDrop, DropTaker takes) {
  target->setAcceptDrops(true);
  target->installEventFilter(new ListDropFilter(target, std::move(onDrop), takes));
}
