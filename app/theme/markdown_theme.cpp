/*
 * Assembles a new style sheet at each call from the shared text styles and copies of two padding
 * builders, which are function-local statics.
 */
#include "app/theme/markdown_theme.h"

#include "app/theme/app_typography.h"

const MarkdownPaddingBuilder& h2PaddingBuilder() {
  static const MarkdownPaddingBuilder builder{QStringLiteral("h2"), QMarginsF(0, 12, 0, 8)};
  return builder;
}

const MarkdownPaddingBuilder& imgPaddingBuilder() {
  static const MarkdownPaddingBuilder builder{QStringLiteral("img"), QMarginsF(0, 24, 0, 24)};
  return builder;
}

MarkdownStyleSheet markdownStyleSheet(bool withImages) {
  MarkdownStyleSheet sheet;
  sheet.h1 = AppTypography::heading1();
  sheet.h2 = AppTypography::heading2();
  sheet.h3 = AppTypography::heading3();
  sheet.p = AppTypography::body();
  sheet.paddingBuilders.emplace(h2PaddingBuilder().tag, h2PaddingBuilder());
  // Without images the map holds only "h2", so a lookup of "img" finds no entry.
  if (withImages) sheet.paddingBuilders.emplace(imgPaddingBuilder().tag, imgPaddingBuilder());
  return sheet;
}
