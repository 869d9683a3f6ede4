#pragma once

// The productivity onboarding: three pages, each a picture with its text over the lower
// part and a three-step indicator. "Next" shows the next page and "Finish" on the last
// one stores productivityOnline in the user's onboarding record (outside help mode
// only) and closes the screen; "Skip" (first page) closes it storing nothing, "Back"
// shows the previous page. Reads AuthCubit from the scopes above it. UI thread only.

#include <QStringList>
#include <QWidget>

class BciFooterButton;
class QLabel;
class QVBoxLayout;

class OnBoardProductivity : public QWidget {
  Q_OBJECT

 public:
  explicit OnBoardProductivity(bool isHelpMode, QWidget* parent = nullptr);

  int pageIndex() const { return index_; }
  BciFooterButton* footer() const { return footer_; }
  const QString& pageText() const { return texts_.at(index_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPage(int index);
  void next();
  void back();

  bool isHelpMode_;
  int index_ = 0;
  const QStringList images_;
  QStringList texts_;
  QWidget* picture_ = nullptr;
  QLabel* text_ = nullptr;
  QWidget* indicator_ = nullptr;
  BciFooterButton* footer_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};
