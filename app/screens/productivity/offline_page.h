#pragma once

// The offline instructions: a picture, "Instructions", the request to use productivity
// with the device connected, and an "Ok" footer button that runs the page's action.
// UI thread only.

#include <QWidget>

#include <functional>

class BciFooterButton;

class OfflinePage : public QWidget {
  Q_OBJECT

 public:
  explicit OfflinePage(std::function<void()> onOk, QWidget* parent = nullptr);
  BciFooterButton* footer() const { return footer_; }

 private:
  BciFooterButton* footer_ = nullptr;
};
