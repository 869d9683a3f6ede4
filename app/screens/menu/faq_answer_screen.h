#pragma once

// The help answer pages. FAQAnswerScreen shows one answer: its title above its markdown
// text, with the footer it is given or a single Back. FAQAnswerWithRadioButtons shows
// markdown texts one after the other and asks whether they are clear: "No" scrolls back
// to the top, "Yes" enables Next, which opens the device search.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/component_library/bci_footer_button.h"

class BciMarkdown;
class FooterSlot;
class KitAnimation;
class QScrollArea;

class FAQAnswerScreen : public QWidget {
  Q_OBJECT

 public:
  FAQAnswerScreen(const QString& title, const QString& markdown,
                  std::optional<BciFooterButtonOptions> footer = std::nullopt, QWidget* parent = nullptr);
  BciMarkdown* markdown() const { return markdown_; }
  BciFooterButton* footer() const { return footer_; }

 private:
  BciMarkdown* markdown_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};

class FAQAnswerWithRadioButtons : public QWidget {
  Q_OBJECT

 public:
  explicit FAQAnswerWithRadioButtons(const QStringList& markdowns, QWidget* parent = nullptr);
  ~FAQAnswerWithRadioButtons() override;

  // The answer to the question: none, true for "Yes", false for "No".
  std::optional<bool> answer() const { return answer_; }
  void choose(bool clear);
  FooterSlot* footer() const { return footer_; }
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  void rebuild();

  std::optional<bool> answer_;
  QScrollArea* scroll_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* cardSlot_ = nullptr;
  FooterSlot* footer_ = nullptr;
  std::unique_ptr<KitAnimation> scrollBack_;
};
