#pragma once

// How markdown texts (FAQ answers, course and training introductions) are rendered:
// heading levels 1-3 in heading1-3, paragraphs in body, and fixed paddings around
// second-level headings and images. Each padding builder is made at its first read.

#include <QMarginsF>
#include <QString>

#include <map>

#include "app/theme/text_style.h"

// Returns the same padding for every element of its tag.
struct MarkdownPaddingBuilder {
  QString tag;
  QMarginsF padding;  // left, top, right, bottom; fixed logical units
};

const MarkdownPaddingBuilder& h2PaddingBuilder();
const MarkdownPaddingBuilder& imgPaddingBuilder();

struct MarkdownStyleSheet {
  TextStyle h1;
  TextStyle h2;
  TextStyle h3;
  TextStyle p;
  bool listItemsOnBaseline = true;
  std::map<QString, MarkdownPaddingBuilder> paddingBuilders;  // keyed by tag name
};

// The style sheet of every markdown text; screens that show no images leave out "img".
MarkdownStyleSheet markdownStyleSheet(bool withImages = true);
