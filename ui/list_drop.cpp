// Taking a list dropped onto a button.
#include "list_drop.h"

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
  ListDropFilter(QWidget* target, std::function<void(const QString&)> onDrop)
      : QObject(target), onDrop_(std::move(onDrop)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DroppedList(drag->mimeData()).isEmpty()) {
          drag->ignore();
        } else {
          drag->acceptProposedAction();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = DroppedList(drop->mimeData());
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
  std::function<void(const QString&)> onDrop_;
};

}  // namespace

QString DroppedList(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
  const QString file = urls.constFirst().toLocalFile();
  if (!file.endsWith(QLatin1String(".asc"), Qt::CaseInsensitive) || QFileInfo(file).isDir()) return {};
  return file;
}

void AcceptListDrops(QWidget* target, std::function<void(const QString&)> onDrop) {
  target->setAcceptDrops(true);
  target->installEventFilter(new ListDropFilter(target, std::move(onDrop)));
}
