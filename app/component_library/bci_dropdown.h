#pragma once

// The dropdown sheet: a title, a message, an optional search field, the options with a
// check mark at the selected one, and a confirm button that hands the selection over
// and closes the sheet. Tapping a row only selects it; closing the sheet otherwise
// reports nothing.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/component_library/bci_dropdown_option.h"
#include "app/component_library/dropdown_model.h"
#include "app/gui/route_future.h"

class QLineEdit;
class QVBoxLayout;
class BciFooterButton;

struct BciDropdownArgs {
  QString title = {};
  QString message = {};
  std::vector<BciDropdownOption> options = {};
  std::optional<BciDropdownOption> selectedOption = {};
  std::function<void(const BciDropdownOption&)> onSelected = {};
  bool searchBar = false;
};

class BciDropdown : public QWidget {
  Q_OBJECT

 public:
  explicit BciDropdown(BciDropdownArgs args, QWidget* parent = nullptr);

  const DropdownModel& model() const { return model_; }
  QLineEdit* searchField() const { return search_; }
  // The rows as shown, in order.
  std::vector<QWidget*> rows() const;
  BciFooterButton* footer() const { return footer_; }
  // The design height (380, 480 with the search field), or more when its texts and all its
  // options need it, up to most of the screen: a short list shows every row whole.
  QSize sizeHint() const override;
  // The wrapping message must not shrink the sheet to its texts.
  bool hasHeightForWidth() const override { return false; }

 private:
  void rebuildRows();
  void rebuildFooter();
  void confirm();

  BciDropdownArgs args_;
  DropdownModel model_;
  QLineEdit* search_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  class QScrollArea* scroll_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};

// Slides the dropdown sheet up over a black 90 % barrier; the future ends when the sheet
// is closed, without a value.
RouteFuture<std::any> showBciDropdown(BciDropdownArgs args);
