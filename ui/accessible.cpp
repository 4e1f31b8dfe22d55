// The accessible interfaces of the layer's own kinds of widget.
#include "accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>

#include "vcl_layer.h"

namespace vcl {
namespace {

// The panel acts as a button: named by its caption, pressed as a mouse
// click presses it.
class AccessiblePanel : public QAccessibleWidget {
 public:
  explicit AccessiblePanel(Panel* panel) : QAccessibleWidget(panel, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    QString text = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && text.isEmpty()) text = static_cast<Panel*>(widget())->text();
    return text;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action != pressAction()) return;
    // Later, from the event loop, as a push button's press is: the click
    // opens a modal window, and the screen reader waits for its answer.
    QPointer<QWidget> panel = widget();
    QMetaObject::invokeMethod(
        panel,
        [panel] {
          if (panel != nullptr) static_cast<Panel*>(panel.data())->Click();
        },
        Qt::QueuedConnection);
  }
};

QAccessibleInterface* OwnAccessibleRoles(const QString& className, QObject* object) {
  if (className == QLatin1String("vcl::Panel")) return new AccessiblePanel(static_cast<Panel*>(object));
  // A window of the program is a frame (a plain widget would be a mere
  // "filler"); its name is its caption.
  if (className == QLatin1String("vcl::Form")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

void UseOwnAccessibleRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(OwnAccessibleRoles);
    return true;
  }();
  (void)installed;
}

}  // namespace vcl
