/*
 * Builds the sound card and the playlist card on one layout: a cover that can be tapped, two lines
 * of text and a panel behind them that takes taps too. Each card keeps its options and derives
 * texts, badge and colours from them in refresh, which has to run after a change of state. The
 * playlist card does its reads later, in start: the cover, then the sample, then a pass over the
 * cache that counts the tracks present. A tap on its cover can start a pass that also downloads
 * missing tracks, one after another. endPass closes both kinds of pass with the new count.
 */
#include "app/component_library/sound_cards.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/ui_utils.h"
#include "app/gui/widget_scope.h"
#include "app/theme/app_typography.h"
#include "app/utils/file_cache.h"
#include "app/utils/logic_utils.h"

namespace {

const QColor kDarkText(0xFF1F1F1F);

void diagnostic(const char* name, const QString& text) { qDebug().noquote() << name << text; }

QColor whiteAt(double opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// The cache key comes from the track's name alone, so entries with the same name share one cached
// file.
QString trackKey(const Track& track) { return app::StringToUnderscore::toUnderscore(track.name); }

// The full-width rounded panel of a card: white when highlighted, white at 10 % otherwise.
class PanelView : public QWidget {
 public:
  explicit PanelView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(85);
    setObjectName(QStringLiteral("soundCardPanel"));
  }
  std::function<void()> onTap;
  bool highlighted = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, highlighted ? QColor(Qt::white) : whiteAt(0.1));
  }
  // QWidget's default would ignore the press and let it travel on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap counts only when it ends inside the panel, so sliding off before letting go cancels
    // it.
    if (rect().contains(event->position().toPoint()) && onTap) onTap();
  }
};

// The information button's face: the info icon in a circle whose colours the card sets.
class InfoIcon : public QWidget {
 public:
  InfoIcon() {
    setFixedSize(32, 32);
    setObjectName(QStringLiteral("playlistInfoIcon"));
  }
  QColor circle = Qt::transparent;
  QColor icon = Qt::white;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(rect()));
    Assets::svg::info.paint(painter, QRectF(rect()).adjusted(6, 6, -6, -6), icon);
  }
};

}  // namespace

// The cover with its badge: a 70-wide rounded picture over a 10 % white fill and, at its
// centre, a 40 x 40 badge with an icon or the progress ring.
class SoundCardCover : public QWidget {
 public:
  explicit SoundCardCover(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(70, 85);
    setObjectName(QStringLiteral("soundCardCover"));
  }

  void setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
  }
  void setBadge(CardBadge badge) {
    // Setting the same badge again does nothing, so a running ring is not replaced at each
    // refresh.
    if (badge == badge_ && (badge != CardBadge::progress || progress_)) return;
    badge_ = badge;
    if (badge == CardBadge::progress && !progress_) {
      progress_ = new BciProgressIndicator(12, 4, this);
      progress_->setGeometry((width() - 40) / 2, (height() - 40) / 2, 40, 40);
      // A child added to a parent that is already visible stays hidden until it is shown.
      progress_->show();
    } else if (badge != CardBadge::progress && progress_) {
      progress_->deleteLater();
      // The old ring is deleted later by the event loop; clearing the pointer at once lets the
      // next progress badge make a new one.
      progress_ = nullptr;
    }
    update();
  }
  CardBadge badge() const { return badge_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, whiteAt(0.1));
    if (!picture_.isNull()) {
      painter.save();
      painter.setClipPath(shape);
      painter.drawPixmap(fittedRect(picture_.size(), QRectF(rect()), ImageFit::cover).toRect(), picture_);
      // Lifts the rounded clip again, so the shadow and the icon are drawn without it.
      painter.restore();
    }
    const QRectF badgeBox((width() - 40) / 2.0, (height() - 40) / 2.0, 40, 40);
    // The badge's dark shadow.
    QRadialGradient shadow(badgeBox.center(), 33);
    shadow.setColorAt(0, QColor(0x1A, 0x1A, 0x1A, 140));
    shadow.setColorAt(1, QColor(0x1A, 0x1A, 0x1A, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(badgeBox.center(), 33, 33);
    const QRectF icon(badgeBox.center() - QPointF(12, 12), QSizeF(24, 24));
    switch (badge_) {
      // The ring is a child widget that paints itself above the cover, so only the shadow is drawn
      // for it here.
      case CardBadge::progress: break;
      case CardBadge::download: Assets::svg::download.paint(painter, icon); break;
      case CardBadge::pause: Assets::svg::pause.paint(painter, icon); break;
      case CardBadge::check: Assets::svg::check.paint(painter, icon); break;
      case CardBadge::play: Assets::svg::playOutlined.paint(painter, icon, QColor(Qt::white)); break;
    }
  }

 private:
  QPixmap picture_;
  CardBadge badge_ = CardBadge::play;
  BciProgressIndicator* progress_ = nullptr;
};

// --- rules ---

QString audioCardStatusText(bool selected, bool playing, const S& texts) {
  if (playing) return texts.audio_playing();
  if (selected) return texts.audio_selected();
  return texts.audio_choose();
}

// The order is the reverse of the one in audioCardStatusText: a sound that is both selected and
// playing shows the check badge beside the playing text.
CardBadge audioCardBadge(bool selected, bool playing) {
  if (selected) return CardBadge::check;
  if (playing) return CardBadge::pause;
  return CardBadge::play;
}

// The first match wins. Playing and a usable selection come before loading, so a playlist that
// plays while its tracks are fetched still reads as playing.
QString playlistCardStatusText(const PlaylistCardFlags& flags, const S& texts) {
  if (flags.isPlaying) return texts.audio_playing();
  if (flags.isSelected && flags.available()) return texts.audio_selected();
  if (flags.isLoading) return texts.audio_downloading();
  if (flags.available()) return texts.audio_choose();
  if (flags.isListened) return texts.audio_download_to_choose();
  return texts.audio_listen_to_download();
}

// Loading comes first here, unlike in the text, so the ring shows through a whole download even
// when the playlist plays or is selected. Playing also beats selected, the opposite of
// audioCardBadge.
CardBadge playlistCardBadge(const PlaylistCardFlags& flags) {
  if (flags.isLoading) return CardBadge::progress;
  if (flags.needsDownload()) return CardBadge::download;
  if (flags.isPlaying) return CardBadge::pause;
  if (flags.isSelected && flags.allDownloaded) return CardBadge::check;
  return CardBadge::play;
}

std::optional<TranslationLanguages> playlistTranslation(const Playlist& playlist, const QString& languageCode) {
  return PlaylistCubit::getPlaylistTranslation(playlist, languageCode);
}

// --- the two cards' common layout ---

namespace {

struct CardParts {
  PanelView* panel;
  SoundCardCover* coverView;
  QWidget* cover;
  QLabel* title;
  QLabel* status;
  QHBoxLayout* row;
};

// Fills an empty card and returns the parts its owner has to update later. The row is among them
// so that the playlist card can append its information button after the texts.
CardParts buildCard(QWidget* card, std::function<void()> onCover) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new PanelView(card);
  outer->addWidget(panel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 12, 0);
  row->setSpacing(12);
  auto* coverView = new SoundCardCover;
  auto* cover = new BciScaleTap(coverView, std::move(onCover), 0.97, panel);
  cover->setObjectName(QStringLiteral("soundCardCoverTap"));
  row->addWidget(cover);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addStretch();
  auto* title = kitLabel({}, AppTypography::body(), Qt::white, panel);
  title->setWordWrap(false);
  // With the width hint ignored, a long title cannot widen the card; it gets whatever the row has
  // left.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* status = kitLabel({}, AppTypography::captionBig(), AppTypography::captionBig().color.value_or(Qt::gray), panel);
  status->setWordWrap(false);
  texts->addWidget(title);
  texts->addWidget(status);
  texts->addStretch();
  row->addLayout(texts, 1);
  return {panel, coverView, cover, title, status, row};
}

void paintTexts(QLabel* title, QLabel* status, const QString& titleText, const QString& statusText, bool highlighted) {
  const QFontMetrics metrics(title->font());
  // The title is cut for the width it has at this call. Before the first layout that width says
  // nothing useful, so at least 200 is assumed: a label still 100 wide is cut at 200. The tooltip
  // keeps the full title.
  title->setText(metrics.elidedText(titleText, Qt::ElideRight, std::max(title->width(), 200)));
  title->setToolTip(titleText);
  status->setText(statusText);
  QPalette titlePalette = title->palette();
  titlePalette.setColor(QPalette::WindowText, highlighted ? kDarkText : QColor(Qt::white));
  title->setPalette(titlePalette);
  QPalette statusPalette = status->palette();
  statusPalette.setColor(QPalette::WindowText,
                         highlighted ? kDarkText : AppTypography::captionBig().color.value_or(Qt::gray));
  status->setPalette(statusPalette);
}

}  // namespace

// --- SettingsAudioCard ---

SettingsAudioCard::SettingsAudioCard(SettingsAudioCardOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("settingsAudioCard"));
  // Both callbacks look into options_ when the tap comes, not when the card is built. The cover
  // previews the sound, the panel selects it.
  auto parts = buildCard(this, [this] {
    if (options_.onPreview) options_.onPreview(options_.sound);
  });
  panel_ = parts.panel;
  parts.panel->onTap = [this] {
    if (options_.onSelected) options_.onSelected(options_.sound);
  };
  cover_ = parts.cover;
  coverView_ = parts.coverView;
  title_ = parts.title;
  status_ = parts.status;
  coverView_->setPicture(BciSoundExtension::getCoverImage(options_.sound).provider());
  refresh();
}

// Replaces both values, so passing an empty one clears that mark.
void SettingsAudioCard::setSelection(std::optional<BciSound> selectedSound, std::optional<BciSound> playingSound) {
  options_.selectedSound = selectedSound;
  options_.playingSound = playingSound;
  refresh();
}

QString SettingsAudioCard::statusText() const { return status_->text(); }
CardBadge SettingsAudioCard::badge() const { return coverView_->badge(); }

void SettingsAudioCard::refresh() {
  const bool selected = options_.selectedSound == options_.sound;
  const bool playing = options_.playingSound == options_.sound;
  // The cast relies on panel_ being the PanelView that buildCard made.
  static_cast<PanelView*>(panel_)->highlighted = selected || playing;
  paintTexts(title_, status_, options_.title, audioCardStatusText(selected, playing, S::current()),
             selected || playing);
  coverView_->setBadge(audioCardBadge(selected, playing));
  panel_->update();
}

// --- SettingsPlaylistCard ---

SettingsPlaylistCard::SettingsPlaylistCard(SettingsPlaylistCardOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("settingsPlaylistCard"));
  const Playlist& playlist = options_.playlist;
  // A default playlist is one whose tracks all come with an asset path. The check for emptiness is
  // needed because all_of is true for an empty list.
  isDefault_ = !playlist.playlistTracks.empty() &&
               std::all_of(playlist.playlistTracks.begin(), playlist.playlistTracks.end(),
                           [](const PlaylistTracks& entry) { return entry.track.assetPath.has_value(); });
  trackCount_ = playlist.playlistTracks.size();

  auto parts = buildCard(this, [this] { onCoverTapped(); });
  panel_ = parts.panel;
  parts.panel->onTap = [this] { onPanelTapped(); };
  cover_ = parts.cover;
  coverView_ = parts.coverView;
  title_ = parts.title;
  status_ = parts.status;
  // The button exists only when there is a callback for it, so later code has to expect info_ to
  // be null.
  if (options_.onInfo) {
    info_ = new BciScaleTap(
        new InfoIcon, [this] { onInfoTapped(); }, 0.97, panel_);
    info_->setObjectName(QStringLiteral("playlistInfoButton"));
    parts.row->addWidget(info_);
  }
  if (playlist.bciSound)
    coverView_->setPicture(BciSoundExtension::getNoiseMixedCoverImage(*playlist.bciSound).provider());
  // Shows the card at once with what is known. Without a bciSound the title stays empty until
  // start has found the translation.
  refresh();
  // The reads that need the tree (holders) and the cache run once the card is in place.
  QMetaObject::invokeMethod(
      this, [this] { start(); }, Qt::QueuedConnection);
}

// A cache given in the options wins over the registered one. The result may be null; a pass then
// finds no tracks and downloads none.
std::shared_ptr<FileCache> SettingsPlaylistCard::cache() const {
  if (options_.cache) return options_.cache;
  return getIt.isRegistered<FileCache>() ? getIt.get<FileCache>() : nullptr;
}

void SettingsPlaylistCard::start() {
  // Keeps a second call from repeating the reads.
  if (started_) return;
  started_ = true;
  playlistCubit_ = maybeReadProvided<PlaylistCubit>(this);
  std::optional<QString> code;
  if (auto auth = maybeReadProvided<AuthCubit>(this)) code = auth->onboarding().languageCode;
  // Without a language from the onboarding, the first part of the widget's locale name is used:
  // "de_DE" gives "de".
  translation_ = playlistTranslation(options_.playlist, code.value_or(locale().name().section(QLatin1Char('_'), 0, 0)));
  refresh();
  // Without a PlaylistCubit the card keeps its title and texts, but no cover, sample or first
  // count is fetched.
  if (!playlistCubit_) return;
  // The results may arrive after the card is gone, so each callback tests this guarded pointer
  // before touching a member.
  QPointer<SettingsPlaylistCard> self(this);
  playlistCubit_->downloadCover(options_.playlist, [self](PlaylistCubit::CoverResult cover) {
    if (!self) return;
    if (!cover) {
      diagnostic("🎵", cover.error());
      return;  // a failed step stops the ones after it
    }
    self->coverFile_ = *cover;
    // A playlist with a bciSound keeps the picture set in the constructor; the downloaded file is
    // still remembered.
    if (!self->options_.playlist.bciSound) self->coverView_->setPicture(QPixmap(*cover));
    self->playlistCubit_->downloadSample(self->options_.playlist, [self](PlaylistCubit::SampleResult sample) {
      if (!self) return;
      if (!sample) {
        diagnostic("🎵", sample.error());
        return;
      }
      self->sampleFile_ = *sample;
      // Only counts what is already cached; nothing is downloaded until the cover is tapped.
      self->checkTracks(false);
    });
  });
}

// Takes the states the screen decides. Loading and the track count belong to the card and stay as
// they are.
void SettingsPlaylistCard::setFlags(bool isPlaying, bool isSelected, bool isListened, bool isInfoOpen) {
  options_.isPlaying = isPlaying;
  options_.isSelected = isSelected;
  options_.isListened = isListened;
  options_.isInfoOpen = isInfoOpen;
  refresh();
}

// Put together anew at each call, so it reflects the latest pass. With three tracks of which two
// were found, allDownloaded is false; an empty playlist counts as complete after a pass, as 0
// equals 0.
PlaylistCardFlags SettingsPlaylistCard::flags() const {
  return {.isPlaying = options_.isPlaying,
          .isSelected = options_.isSelected,
          .isListened = options_.isListened,
          .isLoading = isLoading_,
          .isDefault = isDefault_,
          .allDownloaded = static_cast<std::size_t>(downloadedTracks_) == trackCount_};
}

QString SettingsPlaylistCard::statusText() const { return status_->text(); }
CardBadge SettingsPlaylistCard::badge() const { return coverView_->badge(); }
// A playlist that is already selected takes no panel taps, so it is not reported a second time.
bool SettingsPlaylistCard::panelEnabled() const { return flags().available() && !options_.isSelected; }

QString SettingsPlaylistCard::shownTitle() const {
  if (options_.playlist.bciSound) return BciSoundExtension::getTitle(*options_.playlist.bciSound, S::current());
  return translation_ ? translation_->title : QString();
}

void SettingsPlaylistCard::refresh() {
  const PlaylistCardFlags now = flags();
  static_cast<PanelView*>(panel_)->highlighted = now.highlighted();
  paintTexts(title_, status_, shownTitle(), playlistCardStatusText(now, S::current()), now.highlighted());
  coverView_->setBadge(playlistCardBadge(now));
  if (info_) {
    // The icon is found by the object name that InfoIcon gives itself, and the result is used
    // unchecked, so the two strings have to stay equal.
    auto* icon = dynamic_cast<InfoIcon*>(info_->findChild<QWidget*>(QStringLiteral("playlistInfoIcon")));
    // The highlighted panel is white, so the icon and its circle switch to black tones to stay
    // visible. The circle is filled only while the information is open.
    const bool dark = now.highlighted();
    if (options_.isInfoOpen) {
      icon->circle = dark ? QColor(0, 0, 0, 26) : whiteAt(0.1);
      icon->icon = dark ? QColor(0, 0, 0, 230) : QColor(Qt::white);
    } else {
      icon->circle = Qt::transparent;
      icon->icon = dark ? QColor(0, 0, 0, 204) : whiteAt(0.8);
    }
    icon->update();
  }
  panel_->update();
}

// One tap target with three outcomes: fetch missing tracks, log that the sample is not there yet,
// or play the sample. The download comes first, so a playlist that needs it is not previewed.
void SettingsPlaylistCard::onCoverTapped() {
  if (flags().needsDownload()) {
    checkTracks(true);
  } else if (!sampleFile_) {
    diagnostic("🎵", QStringLiteral("❌ AUDIO SAMPLE NOT DOWNLOADED!!!"));
  } else if (options_.onPreview) {
    options_.onPreview(*sampleFile_, options_.playlist);
  }
}

void SettingsPlaylistCard::onPanelTapped() {
  if (!panelEnabled()) return;
  if (options_.onSelected) options_.onSelected(options_.playlist);
}

void SettingsPlaylistCard::onInfoTapped() {
  if (!options_.onInfo) return;
  const auto offsets = app::getOffsets(this);
  // The bubble's top is the card's top less the card's height: 300 and 85 give 215. Without
  // offsets the top counts as 0, which makes the result negative.
  const double top = (offsets ? offsets->top() : 0) - app::getSizes(this).height();
  std::optional<QString> description;
  if (options_.playlist.bciSound)
    description = BciSoundExtension::getPlaylistDescription(*options_.playlist.bciSound, S::current());
  else if (translation_)
    description = translation_->description;
  options_.onInfo(options_.playlist, top, description);
}

void SettingsPlaylistCard::checkTracks(bool download) {
  // One pass at a time: a tap during a download pass starts no second one.
  if (isLoading_) return;
  // The count is shared because a download pass goes on in callbacks after this function has
  // returned. A pass without downloads runs to its end inside this call.
  checkTrack(0, download, std::make_shared<int>(0));
}

// Handles one entry and then calls itself for the next, from the download's callback if there was
// one, so at most one track of a pass is loading at a time. Running past the last index ends the
// pass.
void SettingsPlaylistCard::checkTrack(std::size_t index, bool download, std::shared_ptr<int> found) {
  if (index >= options_.playlist.playlistTracks.size()) {
    endPass(download, *found);
    return;
  }
  const Track& track = options_.playlist.playlistTracks[index].track;
  const QString key = trackKey(track);
  auto store = cache();
  // Asks the cache again rather than trusting the download's result, so a track counts only if it
  // can really be found under its key.
  auto record = [this, store, key, name = track.name, found] {
    if (store && store->getFileFromCache(key)) {
      diagnostic("", QStringLiteral("Track \"%1\" downloaded ✅").arg(key));
      ++*found;  // every track entry found counts, also when its key is shared
    } else {
      diagnostic("🎵", QStringLiteral("Track \"%1\" not downloaded ❌").arg(name));
    }
  };
  // Nothing to fetch: no cache, already cached, a pass that only counts, or a default playlist,
  // whose tracks are not downloaded.
  if (!store || store->getFileFromCache(key) || !download || isDefault_) {
    record();
    checkTrack(index + 1, download, found);
    return;
  }
  // Set before refresh so that the ring appears. It also makes checkTracks turn away further
  // passes until endPass clears it.
  isLoading_ = true;
  if (options_.onStopAudio) options_.onStopAudio();
  refresh();
  diagnostic("🎵", QStringLiteral("DOWNLOADING..."));
  QPointer<SettingsPlaylistCard> self(this);
  // The download goes to a temporary key first, and the track's own key is filled only from a
  // finished file, so an interrupted download is not taken for a cached track.
  const QString tmpKey = QStringLiteral("tmp_") + key;
  store->downloadFile(
      track.url, tmpKey,
      [self, store, key, tmpKey, url = track.url, record, index, download, found](FileCacheResult fetched) {
        if (fetched) {
          QFile file(fetched->filePath);
          if (file.open(QIODevice::ReadOnly)) {
            auto stored = store->storeTrackFile(url, file, key);
            if (stored)
              diagnostic("🎵", QStringLiteral("✅ SUCCESSFULLY DOWNLOADED TRACK \"%1\" at %2")
                                  .arg(key, QFileInfo(stored->filePath).absoluteFilePath()));
          }
          // The temporary entry is dropped whether or not opening and storing worked.
          store->removeFile(tmpKey);
        } else {
          // A failed track does not stop the pass; it is left out of the count and the next one is
          // tried.
          diagnostic("🎵", fetched.error());
        }
        // Tested only after the file is stored, so a finished download is kept even when the card
        // has been closed; the remaining tracks are then not fetched.
        if (!self) return;
        record();
        self->checkTrack(index + 1, download, found);
      });
}

void SettingsPlaylistCard::endPass(bool download, int found) {
  // Count and loading state have to be set before refresh and before flags() is asked below, as
  // both read them.
  downloadedTracks_ = found;
  isLoading_ = false;
  refresh();
  // Selected only when the pass left the playlist playable.
  if (download && flags().available() && options_.onSelected) options_.onSelected(options_.playlist);
  // Sent after every completed pass, also when tracks are missing, and after onSelected has been
  // called.
  emit tracksChecked();
}
