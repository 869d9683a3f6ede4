/*
 * Turns markdown text into a column of widgets. The text is first cut at its images; each stretch
 * of text between them becomes its own text document, styled block by block, and each image that
 * names a readable bundled asset becomes a picture with an optional caption. The lists of runs,
 * shown images and captions are filled in the same pass, so they describe what was really put on
 * screen, not what the text asked for. Everything is built once, in the constructor.
 */
#include "app/component_library/bci_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/component_library/kit_label.h"
#include "app/constants/asset_bundle.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/theme/markdown_theme.h"

namespace {

// A run of markdown laid out by a text document at the widget's width.
class MarkdownRun final : public QWidget {
 public:
  // The formats set by style() sit on the parsed blocks, so the markdown has to be loaded first.
  // The size policy must announce height-for-width, or the column would not ask for the wrapped
  // height.
  MarkdownRun(const QString& markdown, QWidget* parent) : QWidget(parent) {
    document_.setDocumentMargin(0);
    document_.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    style();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QString plainText() const { return document_.toPlainText(); }
  bool hasHeightForWidth() const override { return true; }
  // Measuring lays the document out again at the asked width, which is why document_ is mutable.
  // The height is rounded up, so 40.2 gives 41 and the last line is not cut.
  int heightForWidth(int width) const override {
    document_.setTextWidth(width);
    return static_cast<int>(std::ceil(document_.size().height()));
  }
  // A width of 0 is replaced by 300, so that the text can be measured before it has a width.
  QSize sizeHint() const override { return {width() > 0 ? width() : 300, heightForWidth(width() > 0 ? width() : 300)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // A layout pass may have measured at another width last, so the width is set again before
    // drawing.
    document_.setTextWidth(width());
    // List bullets are drawn in the paint context's text colour, not in their item's.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, markdownStyleSheet(false).p.color.value_or(Qt::white));
    context.clip = QRectF(rect());
    painter.setClipRect(rect());
    document_.documentLayout()->draw(&painter, context);
  }
  // A new width means a new wrapped height, so the layout has to ask again.
  void resizeEvent(QResizeEvent*) override { updateGeometry(); }

 private:
  // Headings 1-3 and paragraphs in the theme's styles; second-level headings padded.
  void style() {
    const MarkdownStyleSheet sheet = markdownStyleSheet(false);
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
      const int level = block.blockFormat().headingLevel();
      // Level 0 is a plain paragraph; it and levels 4 to 6 take the paragraph style.
      const TextStyle& textStyle = level == 1 ? sheet.h1 : level == 2 ? sheet.h2 : level == 3 ? sheet.h3 : sheet.p;
      QTextCursor cursor(block);
      cursor.select(QTextCursor::BlockUnderCursor);
      QTextCharFormat format;
      format.setFont(textStyle.font(QFont()));
      format.setForeground(textStyle.color.value_or(Qt::white));
      // A link is shown as text.
      format.setAnchor(false);
      format.setAnchorHref(QString());
      format.setFontUnderline(false);
      cursor.mergeCharFormat(format);
      if (level == 2) {
        const auto it = sheet.paddingBuilders.find(QStringLiteral("h2"));
        if (it != sheet.paddingBuilders.end()) {
          // setBlockFormat() replaces the whole format, so the change starts from a copy that
          // keeps the heading level.
          QTextBlockFormat blockFormat = block.blockFormat();
          blockFormat.setTopMargin(it->second.padding.top());
          blockFormat.setBottomMargin(it->second.padding.bottom());
          QTextCursor(block).setBlockFormat(blockFormat);
        }
      }
    }
  }

  mutable QTextDocument document_;
};

}  // namespace

std::vector<BciMarkdown::Piece> BciMarkdown::split(const QString& text) {
  // Capture 2 is the URI, with or without angle brackets, and capture 3 the quoted title, empty
  // when there is none. The alt text in capture 1 is not used.
  static const QRegularExpression image(
      QStringLiteral(R"re(!\[([^\]]*)\]\(\s*<?([^\s)>]*)>?(?:\s+"([^"]*)")?\s*\))re"));
  std::vector<Piece> pieces;
  qsizetype from = 0;
  for (auto it = image.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const QString before = text.mid(from, match.capturedStart() - from);
    // Blank text between two images would only make an empty run.
    if (!before.trimmed().isEmpty()) pieces.push_back({.markdown = before});
    pieces.push_back({.imagePath = catalogueImage(match.captured(2)).value_or(QString()), .title = match.captured(3)});
    // An image outside the catalogue stays as a piece with neither text nor path, which the
    // constructor skips.
    if (pieces.back().imagePath->isEmpty()) pieces.back().imagePath.reset();
    from = match.capturedEnd();
  }
  const QString rest = text.mid(from);
  if (!rest.trimmed().isEmpty()) pieces.push_back({.markdown = rest});
  return pieces;
}

std::optional<QString> BciMarkdown::catalogueImage(const QString& uri) {
  const QUrl url(uri);
  // Only a bare path (or an asset: scheme) can name a bundled asset.
  if (!url.isValid() || url.isEmpty() || (!url.scheme().isEmpty() && url.scheme() != QLatin1String("asset")) ||
      !url.host().isEmpty())
    return std::nullopt;
  // path() leaves out a query or fragment, so /assets/image/a.png?x=1 gives /assets/image/a.png,
  // and dropping the slash gives the catalogue form.
  QString path = url.path();
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  const QStringList catalogue = Assets::catalogPaths();
  if (!catalogue.contains(path)) return std::nullopt;
  return path;
}

BciMarkdown::BciMarkdown(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(28)), qRound(units::h(24)), qRound(units::w(28)), qRound(units::h(24)));
  column->setSpacing(0);
  const MarkdownStyleSheet sheet = markdownStyleSheet(true);
  const auto imagePadding = sheet.paddingBuilders.find(QStringLiteral("img"));
  // The top padding serves both above and below an image; 24 is used when the sheet has no entry
  // for images.
  const double padding = imagePadding != sheet.paddingBuilders.end() ? imagePadding->second.padding.top() : 24;
  for (const Piece& piece : split(text)) {
    if (!piece.imagePath) {
      if (piece.markdown.isEmpty()) continue;
      auto* run = new MarkdownRun(piece.markdown, this);
      runs_.push_back(run);
      column->addWidget(run);
      continue;
    }
    // A picture that cannot be read takes no space.
    const QPixmap picture(AssetBundle::resolve(*piece.imagePath));
    if (picture.isNull()) continue;
    column->addSpacing(qRound(padding));
    column->addWidget(new AssetImageView(*piece.imagePath, ImageFit::scaleDown, this), 0, Qt::AlignHCenter);
    shownImages_.push_back(*piece.imagePath);
    column->addSpacing(qRound(padding));
    if (!piece.title.isEmpty()) {
      auto* caption = kitLabel(piece.title, AppTypography::captionBigWhite(), Qt::white, this);
      caption->setAlignment(Qt::AlignCenter);
      caption->setContentsMargins(0, qRound(units::h(16)), 0, qRound(units::h(16)));
      caption->setStyleSheet(QStringLiteral("border-bottom: 1px solid rgba(255, 255, 255, 26);"));
      column->addWidget(caption);
      captions_.push_back(piece.title);
    }
  }
}

QString BciMarkdown::plainText() const {
  QStringList texts;
  // The cast holds because the constructor puts nothing but MarkdownRun objects into runs_.
  for (QWidget* run : runs_) texts << static_cast<MarkdownRun*>(run)->plainText();
  return texts.join(QLatin1Char('\n'));
}
