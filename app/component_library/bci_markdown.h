#pragma once

// The markdown view of every help text: headings 1-3 and paragraphs in the theme's
// styles, second-level headings and images with their fixed paddings, inside 28 units of
// padding left and right and 24 above and below. Not selectable; links are shown as text
// and never followed.
//
// Images load only from the asset catalogue: the path of an image's URI must name a
// catalogue asset ("assets/image/..."). Any other URI, or an asset that cannot be read,
// shows nothing and takes no space. An image with a non-empty title gets it as a centred
// caption under the picture. UI thread only.

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class BciMarkdown : public QWidget {
  Q_OBJECT

 public:
  explicit BciMarkdown(const QString& text, QWidget* parent = nullptr);

  // One piece of the text: a run of markdown, or an image.
  struct Piece {
    QString markdown = {};                  // empty for an image
    std::optional<QString> imagePath = {};  // the catalogue path of an image
    QString title = {};                     // the image's title
  };
  // Splits `text` at its images ("![alt](uri "title")").
  static std::vector<Piece> split(const QString& text);
  // The catalogue path an image URI names, or none when it names no catalogue asset.
  static std::optional<QString> catalogueImage(const QString& uri);

  // The images shown (catalogue paths) and their captions.
  const std::vector<QString>& shownImages() const { return shownImages_; }
  const std::vector<QString>& captions() const { return captions_; }
  // The plain text of the markdown runs, in order.
  QString plainText() const;

 private:
  std::vector<QString> shownImages_;
  std::vector<QString> captions_;
  std::vector<QWidget*> runs_;
};
