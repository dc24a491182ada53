#pragma once
// A page's own state, kept with its widget: made when the page is made, gone
// when the page is deleted. Workers and timers that outlive a call hold the
// state by shared or weak pointer, never a reference into the page.

#include <QObject>
#include <QWidget>
#include <memory>

template <typename State>
class PageStateHolder : public QObject {
 public:
  PageStateHolder(QWidget* page, std::shared_ptr<State> state) : QObject(page), state(std::move(state)) {}
  const std::shared_ptr<State> state;
};

// The page holds state from now on.
template <typename State>
void keepWithPage(QWidget* page, std::shared_ptr<State> state) {
  new PageStateHolder<State>(page, std::move(state));
}

// The state the page holds, or null when it holds none of this kind.
template <typename State>
std::shared_ptr<State> pageStateOf(const QWidget* page) {
  if (!page) return nullptr;
  for (QObject* child : page->children())
    if (auto* holder = dynamic_cast<PageStateHolder<State>*>(child)) return holder->state;
  return nullptr;
}
