#pragma once

// Four ways out of a device connection error, as expandable entries; several may be open
// at once. Close goes back.

#include <QString>
#include <QWidget>

#include <vector>

class FooterSlot;

// One way out: its title and description.
struct FixOption {
  QString title;
  QString description;
};

// The four options, built once per run at the first use from the texts current then.
const std::vector<FixOption>& fixOptions();

// An expandable entry: the title with an arrow (up while open), and the description
// below it while open. A tap anywhere on it (shrinking to 97 %) opens or closes it.
class FixOptionTile : public QWidget {
  Q_OBJECT

 public:
  FixOptionTile(const FixOption& option, bool open, std::function<void()> onTap, QWidget* parent = nullptr);
  bool isOpen() const { return open_; }
  void tap();

 private:
  bool open_;
  std::function<void()> onTap_;
};

class DeviceTroubleshootingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceTroubleshootingScreen(QWidget* parent = nullptr);

  std::vector<FixOptionTile*> tiles() const;
  // The indices of the open entries, in the order they were opened.
  const std::vector<int>& openIndices() const { return open_; }
  FooterSlot* footer() const { return footer_; }

 private:
  void toggle(int index);
  void rebuild();

  std::vector<int> open_;
  QWidget* list_ = nullptr;
  FooterSlot* footer_ = nullptr;
};
