#pragma once

// The help list: five entries, each opening its answer page. Opened with the name of a
// section, it brings that entry into view after the first frame and then highlights it;
// any other name, or none, changes nothing. UI thread only.

#include <QString>
#include <QWidget>

#include <map>
#include <optional>

#include "app/bloc/helper/helper_state.h"
#include "app/core/subscription.h"

class QLabel;
class QScrollArea;

// One entry: its title on a dark row when it is the highlighted section.
class FAQButton : public QWidget {
  Q_OBJECT

 public:
  FAQButton(const QString& title, const QString& markdown, HelperParentName section, QWidget* parent = nullptr);

  HelperParentName section() const { return section_; }
  const QString& title() const { return title_; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // Opens the answer page.
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString markdown_;
  HelperParentName section_;
  bool highlighted_ = false;
  QLabel* label_ = nullptr;
};

// A 1-unit line in white at 10 % between entries.
class FAQDivider : public QWidget {
  Q_OBJECT

 public:
  explicit FAQDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FAQsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit FAQsScreen(std::optional<QString> parentName = std::nullopt, QWidget* parent = nullptr);

  std::optional<HelperParentName> highlighted() const { return highlighted_; }
  FAQButton* button(HelperParentName section) const;
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void bringIntoView(HelperParentName section);
  void highlight(HelperParentName section);

  std::optional<QString> parentName_;
  std::optional<HelperParentName> highlighted_;
  std::map<HelperParentName, FAQButton*> buttons_;
  QScrollArea* scroll_ = nullptr;
  bool started_ = false;
  Subscription frame_;
  Subscription scrolling_;
};
