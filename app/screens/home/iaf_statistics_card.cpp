/*
 * Shows the alpha card by making its whole content anew for each StatisticsState. rebuild joins
 * the state's history and average with what the device session holds at that moment, lets
 * home::buildIafCard make the model, deletes the old content and calls buildEmpty or buildFull.
 * The deviation graph is carried from one content to the next, so it has to be moved out before
 * the old content goes. The last step measures the new content and sets the card's minimum height,
 * which a resize does again.
 */
#include "app/screens/home/iaf_statistics_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/device/session.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/screens/calibration/stats/stats_graph_widget.h"
#include "app/screens/calibration/stats/stats_horizontal_widget.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/screens/calibration/stats/stats_multi_graph_widget.h"
#include "app/screens/calibration/stats/stats_widget.h"

namespace {

const TextStyle kTitle = TextStyle{}.withSize(18).withWeight(600);
const TextStyle kBody = TextStyle{}.withSize(13);
const QColor kWhite60 = QColor::fromRgbF(1, 1, 1, 0.6);

// A hint line indented 16 at both sides. The indent is the box's layout margin: a label
// is a frame, whose own contents margins Qt recomputes when the style is polished.
QWidget* hint(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 0, 16, 0);
  auto* label = kitLabel(text, kBody, kWhite60, box);
  label->setObjectName(QStringLiteral("hint"));
  row->addWidget(label);
  return box;
}

// Missing values are passed on as nullopt, which lets the empty card use the same three gauges.
QWidget* stepCircles(std::optional<double> iapf, std::optional<double> iaf, std::optional<double> average,
                     QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 0);
  std::optional<double> percent;
  if (iapf && iaf && average) percent = home::iapfDeviationPercent(*iapf, *iaf);
  // Average minus IAPF, so a value above the average gives a negative number: 10 - 10.5 = -0.5.
  const double difference = iapf && average ? *average - *iapf : 0;
  layout->addWidget(new StatsWidget(stats::StatsWidgetType::percentIAPF, percent, 0, row));
  layout->addWidget(new StatsWidget(stats::StatsWidgetType::iAPF, iapf, difference, row));
  layout->addWidget(new StatsWidget(stats::StatsWidgetType::iAF, iaf, 0, row));
  return row;
}

// A missing value becomes 0 and is not left out, so the same position in the IAPF and the IAF list
// belongs to the same entry.
std::vector<double> valuesOf(const std::vector<api::AvgiAPFiAFByPeriodData>& entries, bool iapf) {
  std::vector<double> values;
  for (const auto& entry : entries) values.push_back((iapf ? entry.iapf : entry.iaf).value_or(0));
  return values;
}

}  // namespace

IAFStatisticsCard::IAFStatisticsCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("IAFStatisticsCard"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 16, 0, 16);
  // Bound last, because the callback adds the content to layout_.
  bind<StatisticsCubit>(this, {.build = [this](const StatisticsState& state) { rebuild(state); }});
}

void IAFStatisticsCard::rebuild(const StatisticsState& state) {
  home::IafCardInput input;
  input.recent = state.iAPF;
  input.iAPFAvg = state.iAPFAvg;
  // The time at which the card was constructed, not the time of this rebuild, so a header that
  // falls back on it stays the same from one rebuild to the next.
  input.now = _now;
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) {
    input.liveIaf = device->iaf();
    input.liveIapf = device->iapf();
    // Without a backend record both fields stay unset, and the model takes now as the start of a
    // live session.
    if (const Session* session = device->session(); session && session->dbSession) {
      input.sessionStart = session->dbSession->startTime;
      input.sessionOffset = session->dbSession->timezoneOffset;
    }
  }
  card_ = home::buildIafCard(input);
  // The empty card has no graph. Setting the pointer to null makes the next buildFull create a
  // fresh one.
  if (graph_ && card_.entries.empty()) {
    delete graph_;
    graph_ = nullptr;
  } else if (graph_) {
    graph_->setParent(this);  // kept out of the content that goes
  }
  // This deletes the child widgets too, and layout_ drops a deleted widget by itself. On the first
  // rebuild the pointer is null, which delete ignores.
  delete content_;
  content_ = new QWidget(this);
  layout_->addWidget(content_);
  if (card_.entries.empty())
    buildEmpty();
  else
    buildFull(state);
  // Has to follow the build, because it measures the content just made.
  keepHeightForWidth();
}

void IAFStatisticsCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  keepHeightForWidth();
}

// The content's height depends on the width (wrapped texts, square gauges). A layout's
// minimum leaves that out and a scroll area does not measure its page again when the
// content changes, so the card asks for that height as its minimum; otherwise its rows
// are squeezed into one another.
void IAFStatisticsCard::keepHeightForWidth() {
  if (width() <= 0) return;
  const int needed = layout_->totalHeightForWidth(width());
  // totalHeightForWidth gives -1 when nothing in the layout depends on the width, and that is
  // ignored. The comparison with the present minimum ends the cycle, since a new minimum can cause
  // a resize that calls this method again. It tests for a difference and not for growth, so the
  // card can also become shorter.
  if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
}

void IAFStatisticsCard::buildEmpty() {
  const S& texts = S::current();
  auto* layout = new QVBoxLayout(content_);
  layout->addWidget(kitLabel(texts.stats_screen_iapf(), kTitle, Qt::white, content_));
  layout->addWidget(stepCircles(std::nullopt, std::nullopt, std::nullopt, content_));
  auto* noData = kitLabel(texts.stats_noData(), kTitle, Qt::white, content_);
  noData->setAlignment(Qt::AlignCenter);
  noData->setObjectName(QStringLiteral("noData"));
  layout->addWidget(noData);
  auto* description = kitLabel(texts.stats_screen_iapf_no_data_desc(), kBody, kWhite60, content_);
  description->setAlignment(Qt::AlignCenter);
  layout->addWidget(description);
}

// Expects at least one entry in card_, and graph_ either null or already moved out of the old
// content by rebuild.
void IAFStatisticsCard::buildFull(const StatisticsState& state) {
  const S& texts = S::current();
  auto* layout = new QVBoxLayout(content_);
  layout->setSpacing(12);
  auto* header = new QWidget(content_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 16, 0);
  // The stretch of 1 gives the title the spare width and pushes time and date to the right edge.
  headerRow->addWidget(kitLabel(texts.statistics(), kTitle, Qt::white, header), 1);
  auto* time = kitLabel(home::headerTime(card_.header), kBody, Qt::white, header);
  time->setWordWrap(false);
  time->setObjectName(QStringLiteral("headerTime"));
  headerRow->addWidget(time);
  auto* date = kitLabel(home::headerDate(card_.header), kBody, kWhite60, header);
  date->setWordWrap(false);
  date->setObjectName(QStringLiteral("headerDate"));
  headerRow->addWidget(date);
  layout->addWidget(header);
  layout->addWidget(stepCircles(card_.iapf, card_.iaf, card_.average, content_));
  layout->addWidget(hint(texts.stats_hint_abs_vals(), content_));
  layout->addWidget(hint(texts.stats_hint_dynamics(), content_));
  const std::vector<double> iapfs = valuesOf(card_.entries, true);
  auto* multi = new StatsMultiGraphWidget(iapfs, card_.average, valuesOf(card_.entries, false), state.iAFAvg, content_);
  layout->addWidget(multi);
  auto* bars = new QWidget(content_);
  bars->setObjectName(QStringLiteral("bars"));
  auto* barRow = new QHBoxLayout(bars);
  barRow->setContentsMargins(8, 0, 8, 0);
  for (const auto& entry : card_.entries) {
    const double value = entry.iapf.value_or(0);
    QString label;
    // shortDate throws for a start time it cannot read; the text itself then becomes the label.
    try {
      label = api::AvgiAPFiAFByPeriodDataEx::shortDate(entry);
    } catch (const std::invalid_argument&) {
      label = entry.startTime;
    }
    barRow->addWidget(
        new StatsHorizontalWidget(value, home::barDeviationPercent(value, card_.average), card_.average, label, bars),
        1);
  }
  // Fills the row up to seven equal columns: three entries get four empty slots, so each bar keeps
  // the width it has in a full week of entries. With seven or more entries nothing is added.
  for (std::size_t slot = card_.entries.size(); slot < 7; ++slot) {
    auto* empty = new QWidget(bars);
    empty->setObjectName(QStringLiteral("emptySlot"));
    barRow->addWidget(empty, 1);
  }
  layout->addWidget(bars);
  layout->addWidget(hint(texts.stats_hint_diff(), content_));
  // A graph kept by rebuild returns to the new content and receives the new values; otherwise this
  // is the first full card or the first after an empty one.
  if (graph_) {
    graph_->setParent(content_);
    graph_->setValues(iapfs, card_.average);
  } else {
    graph_ = new StatsGraphWidget(iapfs, card_.average, content_);
  }
  layout->addWidget(graph_);
  double liveIaf = 0;
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) liveIaf = device->iaf();
  // The block depends on the device's live IAF and not on card_.live, which is also true when only
  // the IAPF is set.
  if (liveIaf > 0) {
    auto* block = new QWidget(content_);
    block->setObjectName(QStringLiteral("recommendation"));
    auto* rec = new QVBoxLayout(block);
    rec->setContentsMargins(16, 0, 16, 0);
    rec->addWidget(kitLabel(texts.stats_rec_title(), kTitle, Qt::white, block));
    rec->addWidget(kitLabel(texts.stats_rec_common(stats::oneDecimal(card_.iaf), stats::oneDecimal(card_.iapf)), kBody,
                            Qt::white, block));
    // Advice takes at least five entries. The live one replaces a record and does not add to the
    // count, so four recent records with a live session are still four and give the no-data text.
    auto* advice = kitLabel(card_.entries.size() <= 4 ? texts.stats_rec_no_data()
                                                      : home::recommendationText(texts, card_.iapf, card_.average),
                            kBody, kWhite60, block);
    advice->setObjectName(QStringLiteral("advice"));
    rec->addWidget(advice);
    layout->addWidget(block);
  }
}
