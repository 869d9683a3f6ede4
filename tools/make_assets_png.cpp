// Renders the SVG drawings of tools/make_assets.py to PNG.
// Reads lines "<svg path>\t<png path>\t<width>\t<height>" from the file given as argument.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

// Rows are handled one by one, and a bad drawing or failed write is only counted, so later rows
// still run; any failure makes the exit code 1.
int main(int argc, char** argv) {
  // Comes before the argc check because Qt removes the options it recognises, such as -platform,
  // from argc.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets_png <list>\n");
    return 2;
  }
  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return 1;
  QTextStream in(&list);
  int failures = 0;
  while (!in.atEnd()) {
    const QStringList fields = in.readLine().split('\t');
    // A blank line splits into one field and is skipped without counting as a failure.
    if (fields.size() != 4) continue;
    QSvgRenderer renderer(fields[0]);
    if (!renderer.isValid()) {
      std::fprintf(stderr, "invalid drawing: %s\n", qPrintable(fields[0]));
      ++failures;
      continue;
    }
    QImage image(fields[2].toInt(), fields[3].toInt(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    // PNG is lossless, so the low quality value only means stronger compression.
    if (!image.save(fields[1], "PNG", 9)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(fields[1]));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
