#pragma once

// The productivity page without a network: a picture, "No internet connection" and the
// two texts on what the offline mode can do; it scrolls and has no button. UI thread only.

#include <QWidget>

class NetworkOff : public QWidget {
  Q_OBJECT

 public:
  explicit NetworkOff(QWidget* parent = nullptr);
};
