#include "window/page_layout.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace {

// Watches the parent's size for one control; owned by the control.
class SizeFollower : public QObject {
 public:
  SizeFollower(QWidget* control, unsigned follow)
      : QObject(control), control_(control), follow_(follow), first_(control->geometry()),
        parentFirst_(control->parentWidget()->size()) {
    control->parentWidget()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && control_ && watched == control_->parentWidget()) place();
    return false;
  }

 private:
  void place() {
    QSize grown = control_->parentWidget()->size() - parentFirst_;
    QRect r = first_;
    if (follow_ & kMoveRight) r.translate(grown.width(), 0);
    if (follow_ & kMoveDown) r.translate(0, grown.height());
    if (follow_ & kGrowWidth) r.setWidth(std::max(0, r.width() + grown.width()));
    if (follow_ & kGrowHeight) r.setHeight(std::max(0, r.height() + grown.height()));
    control_->setGeometry(r);
  }

  QPointer<QWidget> control_;
  unsigned follow_;
  QRect first_;
  QSize parentFirst_;
};

}  // namespace

void followPageSize(QWidget* control, unsigned follow) {
  if (control && control->parentWidget()) new SizeFollower(control, follow);
}
