// Renders the UI kit's components in their main states as users see them into
// screenshots/ui_kit/ in the build folder; every page passes the layout check.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_bottom_navigation_bar.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/painters.h"
#include "app/component_library/policy_url.h"
#include "app/component_library/settings_rows.h"
#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/component_library/update_pop_ups.h"
#include "app/gui/language_options.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/gallery.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Gives the gallery tests a common size, theme and language, and two ways to take a picture:
// `savePage` for widgets stacked on a page of their own, and `save` for any widget, such as the
// router's window with a pop-up open.
class UiKitGallery : public RouterFixture {
 protected:
  GalleryTheme theme;
  // Held as a member so that the English texts last from set-up to the final picture.
  ScopedLanguage language{QStringLiteral("en")};

  UiKitGallery() {
    window.resize(kGallerySize);
    // The navigator gets the same size as the window, so what the router opens is laid out for the
    // whole picture.
    navigator->resize(kGallerySize);
  }
  static void blackBackground(QWidget* page) {
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    page->setPalette(palette);
    // A child widget doesn't paint its palette's window colour by itself. The pages placed inside
    // the window are children, so without this their black would not appear.
    page->setAutoFillBackground(true);
  }

  // A black 390 x 766 page holding `widgets` from the top down.
  void savePage(const QString& name, std::initializer_list<QWidget*> widgets) {
    // The layout makes the widgets children of this page, which deletes them when the function
    // returns. Callers therefore pass fresh widgets, never delete them and can't use them again
    // afterwards.
    QWidget page;
    page.setFixedSize(390, 766);
    blackBackground(&page);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    for (QWidget* widget : widgets) column->addWidget(widget);
    // Takes up the spare height, so the widgets stay together at the top instead of being spread
    // over the page.
    column->addStretch();
    page.show();
    save(name, page);
  }
  QImage save(const QString& name, QWidget& page) {
    return captureGalleryPage(QStringLiteral("ui_kit"), name, page, &scheduler);
  }
};

TEST_F(UiKitGallery, ButtonsAndInputs) {
  // Buttons with this callback stand beside ones without any. "No action" has no `onPressed` at
  // all, while "Disabled" has one but is switched off by `isEnabled`, so both ways of being
  // inactive are in the picture.
  auto noop = [] {};
  auto* pin = new BciPinCodeInput(nullptr);
  // Set through the controller, so no key events or focus are needed.
  pin->controller()->setText(QStringLiteral("123"));
  auto* input = new BciTextInput({.labelText = "E-mail",
                                  .hintText = "name@example.com",
                                  .validator = [](const QString&) -> std::optional<QString> {
                                    return QStringLiteral("Enter a valid e-mail address");
                                  }});
  // The validator rejects any text, and this call runs it, so the field is pictured with its error
  // without anybody typing.
  input->validate();
  // The page stacks its widgets, so the three arrows need a holder of their own to stand side by
  // side.
  auto* arrows = new QWidget;
  auto* arrowRow = new QHBoxLayout(arrows);
  arrowRow->addWidget(new BciArrowButton(ArrowDirection::left, noop));
  arrowRow->addWidget(new BciArrowButton(ArrowDirection::right, nullptr));
  arrowRow->addWidget(new BciArrowButton(ArrowDirection::up, nullptr, QColor(0xFF9DC4FF)));
  savePage(QStringLiteral("buttons_and_inputs"),
           {new BciButton({.onPressed = noop,
                           .text = "Start",
                           .color = QColor(Qt::white),
                           .textColor = QColor(Qt::black),
                           .isFullWidth = true}),
            new BciButton({.text = "No action", .color = QColor(0xFF303030), .isFullWidth = true}),
            new BciButton({.onPressed = noop,
                           .text = "Disabled",
                           .color = QColor(0xFF303030),
                           .isFullWidth = true,
                           .isEnabled = false}),
            new BciFooterButton({.onPressed = noop, .text = "Save", .onCancelPressed = noop, .isLight = true}),
            new BciFooterButton({.onPressed = noop, .text = "Continue", .onCancelPressed = noop, .isColumn = true}),
            new BciFooterButton({.onPressed = noop, .text = "Confirm", .isEnabled = false}), arrows, pin, input});
}

TEST_F(UiKitGallery, ProgressAndPainters) {
  // Shows painting functions that have no widget of their own. Each draws from the painter's
  // origin, so the view moves the origin between calls.
  class PainterView : public QWidget {
   public:
    // The lowest drawing starts at 30 + 40 = 70 and is 40 high, so it ends at 110, inside the 120.
    PainterView() { setFixedHeight(120); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      // The value equals the end of the range, so the handle is pictured right at the edge of the
      // band; the next slider has its value inside the range.
      paintSlider(painter, {.value = 60, .rangeStart = 20, .rangeEnd = 60, .maxValue = 100}, QSizeF(width(), 30));
      painter.translate(0, 30);
      paintSlider(painter,
                  {.value = 30,
                   .rangeStart = 0,
                   .rangeEnd = 80,
                   .maxValue = 100,
                   .color = QColor(0xFF9DC4FF),
                   .isLarge = true,
                   .rangeColor = QColor(Qt::white)},
                  QSizeF(width(), 30));
      // Translations add up: after the earlier 30 down, the origin is now at (20, 70).
      painter.translate(20, 40);
      // The clip is in the moved coordinates and cuts off stripes that run past the 100 x 40
      // block. It is never lifted, so a drawing added after the stripes would be cut too.
      painter.setClipRect(QRect(0, 0, 100, 40));
      painter.fillRect(QRect(0, 0, 100, 40), QColor(0xFF9DC4FF));
      // The last number is the alpha: 51 of 255 is a fifth, so the blue block shows through the
      // black stripes.
      paintStripes(painter, QSizeF(100, 40), 4, 4, QColor(0, 0, 0, 51));
    }
  };
  auto* growing = new BciProgressIndicator(24, 4);
  savePage(QStringLiteral("progress_and_painters"), {growing, new PainterView});
}

TEST_F(UiKitGallery, AppBarNavigationBarAndSettings) {
  QWidget scope;
  auto device = std::make_shared<FakeDeviceScreenBloc>();
  device->connected = true;
  device->battery = 87;
  device->resistanceList = {{"T3", 200000}, {"T4", 700000}, {"O1", 900000}, {"O2", 2e6}};
  device->model = DeviceModel{BciDeviceType::OrvaneBand};
  device->fatigue = 3.5;
  // Counted back from the app's own clock, so the working time is 1 hour 25 minutes whenever the
  // test runs.
  device->workStart = app::currentInstant() - std::chrono::minutes(85);
  auto tracking = std::make_shared<FakeTrackingSettingsCubit>();
  auto experimental = std::make_shared<FakeExperimentalBloc>();
  experimental->stored.enableBalance = true;
  // The holders go on the window before any page is shown in it, since the bars look for them
  // among their parents. The test keeps its own pointer to the same device and can change it later
  // under the living bars.
  provide<DeviceScreenBloc>(&window, [device] { return device; });
  provide<TrackingSettingsCubit>(&window, [tracking] { return tracking; });
  provide<ExperimentalBloc>(&window, [experimental] { return experimental; });
  containerApiService()->offline = false;

  // The pages live inside the window, so the bars find their holders above them.
  auto windowPage = [this](std::initializer_list<QWidget*> widgets, QWidget* bottom) {
    auto* page = new QWidget(&window);
    page->setFixedSize(390, 766);
    blackBackground(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget* widget : widgets) column->addWidget(widget);
    column->addStretch();
    // Added after the stretch, so it is pushed down to the page's lower edge.
    if (bottom) column->addWidget(bottom);
    page->show();
    page->raise();
    // Lets the layouts and any queued work finish before the page is captured.
    QApplication::processEvents();
    // The window is the page's parent and would delete it as well. That is fine as long as the
    // pointer goes first: a deleted child takes itself off its parent's list.
    return std::unique_ptr<QWidget>(page);
  };

  auto bars = windowPage({new BciAppBar}, new BciBottomNavigationBar(1, nullptr));
  save(QStringLiteral("app_bar_connected"), *bars);
  device->connected = false;
  // Changing the field tells nobody; the bars follow the reported state. The field is set first,
  // so they already read the new value when the report arrives.
  device->report<DeviceNotConnectedState>();
  QApplication::processEvents();
  save(QStringLiteral("app_bar_disconnected"), *bars);
  // Takes the page out of the window before the next one is built there.
  bars.reset();

  // The double slider is handed a pointer to its pair of thresholds, not two numbers, so the pair
  // is shared rather than left as a local array.
  auto values = std::make_shared<std::array<double, 2>>(std::array<double, 2>{20, 65});
  auto settings = windowPage(
      {new SettingsCard("Metrics", QStringLiteral("Choose up to three"), true,
                        new SettingsCheckBox(
                            "Focus", true, [] {}, false)),
       new SettingsToggleButton(
           "Sound", "Plays a tick every minute", [](bool) {}, true),
       new SettingsSlider({.title = "Volume", .value = 40, .step = 10}),
       new SettingsSlider({.title = "Delay", .value = 20, .max = 60, .valueSign = "", .noBackground = true}),
       new SettingsSlider(
           {.value = 12, .min = 5, .max = 30, .valueSign = "", .noBackground = true, .isRestInTracking = true}),
       new SettingsDoubleSlider({.title = "Focus",
                                 .description = "Thresholds",
                                 .values = values,
                                 .step = 5,
                                 .valueSign = "%",
                                 .isCustomPreset = true,
                                 .isSelected = true}),
       new PolicyUrl({{QStringLiteral("https://docs.example/terms"), {}}},
                     S::current().registration_registeringYouAgree())},
      nullptr);
  save(QStringLiteral("settings_rows"), *settings);
}

TEST_F(UiKitGallery, DropdownSheet) {
  // The second language is the selected one, so the marked row is not simply the first. This needs
  // at least two language options.
  showBciDropdown({.title = S::current().language_selection_title(),
                   .message = S::current().language_selection_message(),
                   .options = languageOptions(),
                   .selectedOption = languageOptions()[1],
                   .searchBar = true});
  // Gives the sheet time to finish opening, or the picture would show it on its way in.
  settle();
  save(QStringLiteral("dropdown"), window);
  showBciDropdown({.title = "Country", .message = "One row", .options = {{"de", "Germany"}}});
  settle();
  save(QStringLiteral("dropdown_one_row"), window);
  // The registration's age groups: every row whole, no scroll bar.
  showBciDropdown({.title = S::current().registration_age(),
                   .message = S::current().registration_selectAndConfirm(),
                   .options = {{"a", "under 12"}, {"b", "12-18"}, {"c", "18-30"}, {"d", "30-50"}, {"e", "above 50"}},
                   .selectedOption = BciDropdownOption{"c", "18-30"}});
  settle();
  save(QStringLiteral("dropdown_age_groups"), window);
}

TEST_F(UiKitGallery, PopUps) {
  // Each pop-up is a route of its own, so going back closes it and the next one doesn't open on
  // top. Call this once per pop-up: a further call would go back from whatever lies beneath.
  auto shoot = [this](const QString& name) {
    settle();
    save(name, window);
    appRouter.goBack();
    settle();
  };
  showBciPopUp(nullptr, QStringLiteral("Settings saved"));
  shoot(QStringLiteral("pop_up_plain"));
  showWifiErrorPopUp();
  shoot(QStringLiteral("pop_up_warning"));
  showAuthExceptionsPopUps(nullptr, 409);
  shoot(QStringLiteral("pop_up_error"));
  showBciPopUp(nullptr, QStringLiteral("Great session"),
               {.description = QStringLiteral("You stayed focused for 25 minutes."), .type = PopUpType::success});
  shoot(QStringLiteral("pop_up_success"));
  showDeviceConnectionErrorPopUp(nullptr);
  shoot(QStringLiteral("pop_up_device_connection_error"));
  showInstructionsPopUp(nullptr);
  shoot(QStringLiteral("pop_up_instructions"));
  showRestartAppWithTermsOfUsePopUp(nullptr, {{QStringLiteral("https://docs.example/terms"), {}}});
  shoot(QStringLiteral("pop_up_restart_with_terms"));
  showUpdateAvailablePopUp(nullptr, "2.0.0", "1.4", "2.1.0", "1.5");
  shoot(QStringLiteral("update_available"));
  showUpdateFirmwarePopUp(nullptr, "1.5");
  shoot(QStringLiteral("update_firmware"));
}

TEST_F(UiKitGallery, SheetsAndWaiting) {
  // Works as in the pop-up test: the sheets and the waiting view are taken down by going back as
  // well.
  auto shoot = [this](const QString& name) {
    settle();
    save(name, window);
    appRouter.goBack();
    settle();
  };
  auto* view = new QWidget;
  view->setMinimumHeight(260);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(28, 28, 28, 28);
  auto* text = new QLabel(S::current().tracking_screen_focusDesc(), view);
  // Without wrapping, the label would ask for the width of its whole text on one line.
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(text);
  showBciBottomSheet(view, nullptr);
  shoot(QStringLiteral("bottom_sheet"));
  showTrackingInfoBottomSheet(nullptr, TypeTracking::pulse, QStringLiteral("72"));
  shoot(QStringLiteral("tracking_info_sheet"));
  showWaiting(nullptr);
  shoot(QStringLiteral("waiting"));
}

TEST_F(UiKitGallery, SoundCards) {
  auto cache = std::make_shared<FakeFileCache>();
  auto playlists = std::make_shared<FakePlaylistCubit>(cache);
  auto auth = std::make_shared<FakeAuthCubit>();
  QWidget page;
  page.setFixedSize(390, 766);
  blackBackground(&page);
  provide<PlaylistCubit>(&page, [playlists] { return playlists; });
  provide<AuthCubit>(&page, [auth] { return auth; });
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(8);
  const S& texts = S::current();
  // The three audio cards show the table's cases in turn: selected with the check, playing with
  // pause, and neither with play.
  column->addWidget(new SettingsAudioCard(
      {.title = texts.device_calibration_track1(), .sound = BciSound::tick, .selectedSound = BciSound::tick}));
  column->addWidget(new SettingsAudioCard(
      {.title = texts.device_calibration_track2(), .sound = BciSound::clock1, .playingSound = BciSound::clock1}));
  column->addWidget(new SettingsAudioCard({.title = texts.device_calibration_track3(), .sound = BciSound::clock2}));
  Playlist birds{.name = "old birds",
                 .playlistTracks = {{0, Track{.name = "bird positive", .assetPath = "audio/birds_positive.mp3"}}},
                 .translationLanguages = {{"Birds", "", std::nullopt, {"name", "en"}}},
                 .bciSound = BciSound::birds};
  // Uses one name as both the playlist's name and its English title. Unlike the flow tests' helper
  // it stores no sample in the cache.
  auto downloadable = [](const char* name, std::vector<QString> tracks) {
    Playlist playlist{.name = name,
                      .sampleUrl = "https://files.example/s.mp3",
                      .translationLanguages = {{name, "", std::nullopt, {"name", "en"}}}};
    for (const auto& track : tracks)
      playlist.playlistTracks.push_back({0, Track{.name = track, .url = "https://files.example/t.mp3"}});
    return playlist;
  };
  // A selected built-in playlist. The info callback accepts any arguments and does nothing; it is
  // there because the info button appears only with a callback.
  column->addWidget(
      new SettingsPlaylistCard({.playlist = birds, .isSelected = true, .onInfo = [](auto&&...) {}, .cache = cache}));
  // Neither listened nor stored, so it asks to be listened to; the next card differs only in its
  // listened flag and offers the download.
  column->addWidget(new SettingsPlaylistCard({.playlist = downloadable("Night rain", {"Rain"}), .cache = cache}));
  column->addWidget(
      new SettingsPlaylistCard({.playlist = downloadable("Forest", {"Wind"}), .isListened = true, .cache = cache}));
  // Stores the track, the cover and the sample under the keys made from "Sea". It has to happen
  // before the events are processed below, where the cards start and look for their files, so that
  // this one counts as downloaded.
  for (const char* key : {"sea", "cover_sea", "sample_sea"}) cache->put(key, "https://files.example/x", {}, "x");
  column->addWidget(new SettingsPlaylistCard(
      {.playlist = downloadable("Sea", {"Sea"}), .isSelected = true, .onInfo = [](auto&&...) {}, .cache = cache}));
  auto* loading =
      new SettingsPlaylistCard({.playlist = downloadable("City", {"Traffic"}), .isListened = true, .cache = cache});
  column->addWidget(loading);
  column->addStretch();
  page.show();
  // The cards' queued starts run here, before the download is begun by hand.
  QApplication::processEvents();
  // Begins the download without a tap. The fake cache leaves the request unanswered, so the card
  // stays in its loading state for the picture.
  loading->checkTracks(true);
  // Time is moved by hand on the fixture's scheduler, so the test doesn't wait and the progress is
  // caught at the same moment in each run.
  scheduler.advance(1500ms);
  save(QStringLiteral("sound_cards"), page);
  // Ends the pending request while the card still exists. Left unanswered, it would hold its
  // caller's state, and through that the cache that stores the request.
  cache->failDownload();
}

}  // namespace
}  // namespace lumaro::test
