#pragma once

// What the window shows when the offline store cannot be opened at start: what is wrong,
// in the user's language, where the file is, and what the user can do about it. A
// damaged store, or one of another model, can be set aside for a new one (the old file is
// renamed beside it, never deleted), and so can a store folder that is a link (the link
// is renamed, never followed); a full disk or a folder that cannot be written can
// be tried again once the user has mended it. Close ends the application.

#include <QWidget>

#include <filesystem>
#include <functional>

#include "app/objectbox/store.h"

class BciFooterButton;
class QLabel;

struct StoreFailureActions {
  std::function<void()> startFresh;
  std::function<void()> tryAgain;
  std::function<void()> close;
};

class StoreFailureScreen : public QWidget {
  Q_OBJECT

 public:
  // `folder` is the store's folder, shown when the failure names no path of its own.
  StoreFailureScreen(const objectbox::StoreError& failure, const std::filesystem::path& folder,
                     StoreFailureActions actions, QWidget* parent = nullptr);

  // Whether setting the old store aside for a new one is offered for `problem`.
  static bool offersFreshStart(objectbox::StoreProblem problem);
  // Whether trying again can help (the user frees space or allows writing).
  static bool offersTryAgain(objectbox::StoreProblem problem);

  QLabel* reason() const { return reason_; }
  QLabel* location() const { return location_; }
  BciFooterButton* footer() const { return footer_; }

 private:
  QLabel* reason_ = nullptr;
  QLabel* location_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};
