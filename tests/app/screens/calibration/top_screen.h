#pragma once

// What the top route of a navigator shows: its content, or a widget of a type inside it
// (a sheet's or pop-up's content sits in its frame).

#include <QWidget>

#include "app/gui/router_navigator.h"

namespace lumaro::test {

inline QWidget* topContent(const Navigator* navigator) { return navigator->contentOf(navigator->stack().top()->id); }

template <typename T>
T* topContentAs(const Navigator* navigator) {
  QWidget* content = topContent(navigator);
  if (auto* screen = qobject_cast<T*>(content)) return screen;
  return content ? content->findChild<T*>() : nullptr;
}

}  // namespace lumaro::test
