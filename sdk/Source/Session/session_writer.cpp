#include "Source/Session/session_writer.h"

#include <exception>
#include <future>

#include <spdlog/spdlog.h>

namespace kestrel::session {

using event::Event;

SessionWriter::SessionWriter(event::Bus& bus, const std::filesystem::path& logDirectory, Handlers handlers)
    : bus_(bus),
      handlers_(std::move(handlers)),
      queue_(std::make_shared<event::Queue>(bus, "SessionWriter", logDirectory, nullptr, nullptr,
                                            std::chrono::nanoseconds(0), nullptr)) {
  // The inbox belongs to the writer's thread: the bus posts the blocks there
  // without waking anyone.
  std::promise<std::shared_ptr<event::Queue>> made;
  auto inbox = made.get_future();
  queue_->Post([&bus, &made] {
    try {
      made.set_value(std::make_shared<event::Queue>(bus));
    } catch (...) {
      made.set_exception(std::current_exception());
    }
  });
  inbox_ = inbox.get();
  inboxThread_ = inbox_->GetThreadId();
  bus_.Register(inboxThread_, inbox_);
  queue_->PostTimed([this] { Drain(false); }, kWakePeriod);
}

SessionWriter::~SessionWriter() { Finish(); }

void SessionWriter::Subscribe(const std::string& deviceId) {
  subscribed_ = true;
  bus_.Subscribe<Event::EEGData>(
      inboxThread_, this,
      [this](std::shared_ptr<const event::EEGTimeData> data) {
        Item item;
        item.droppable = true;
        if (!data->timestamps.empty()) {
          item.firstUs = data->timestamps.front();
          item.lastUs = data->timestamps.back();
          item.eeg = true;
        }
        item.write = [this, data = std::move(data)] { handlers_.eeg(*data); };
        Take(std::move(item));
      },
      deviceId);
  // Motion and PPG blocks go with the EEG ones and are left out with them.
  const auto takeBlock = [this](Write write) {
    Item item;
    item.droppable = true;
    item.write = std::move(write);
    Take(std::move(item));
  };
  bus_.Subscribe<Event::MotionData>(
      inboxThread_, this,
      [this, takeBlock](std::shared_ptr<const event::MEMSTimeData> data) {
        takeBlock([this, data = std::move(data)] { handlers_.motion(*data); });
      },
      deviceId);
  bus_.Subscribe<Event::PPGData>(
      inboxThread_, this,
      [this, takeBlock](std::shared_ptr<const event::EEGTimeData> data) {
        takeBlock([this, data = std::move(data)] { handlers_.ppg(*data); });
      },
      deviceId);
}

void SessionWriter::Unsubscribe() {
  if (!subscribed_) {
    return;
  }
  subscribed_ = false;
  bus_.Unsubscribe<Event::EEGData>(inboxThread_, this);
  bus_.Unsubscribe<Event::MotionData>(inboxThread_, this);
  bus_.Unsubscribe<Event::PPGData>(inboxThread_, this);
}

void SessionWriter::Post(Write write) {
  if (finished_) {
    return;
  }
  inbox_->Post([this, write = std::move(write)]() mutable {
    Item item;
    item.write = std::move(write);
    Take(std::move(item));
  });
  // Rare (the file's creation, a snapshot every few seconds): written at once,
  // with the blocks that came before.
  queue_->Post([this] { Drain(false); });
}

void SessionWriter::Take(Item item) {
  if (item.droppable) {
    bool keep = !full_;
    if (item.eeg) {
      // The bound is on what waits: a block with none before it is kept whatever
      // it spans (a device that stalled hands on all it owes at once).
      keep = eegWaiting_ == 0 || item.lastUs - oldestWaitingUs_ <= kBacklogLimitUs;
      full_ = !keep;
    }
    if (!keep) {
      if (!reportedBehind_) {
        reportedBehind_ = true;
        if (handlers_.fellBehind) {
          handlers_.fellBehind();
        }
      }
      return;
    }
    if (item.eeg && eegWaiting_++ == 0) {
      oldestWaitingUs_ = item.firstUs;
    }
  }
  backlog_.push_back(std::move(item));
}

void SessionWriter::Drain(bool untilEmpty) {
  for (;;) {
    inbox_->RunPending();
    if (backlog_.empty() || (!untilEmpty && queue_->IsStopRequested())) {
      return;
    }
    Item item = std::move(backlog_.front());
    backlog_.pop_front();
    if (item.eeg && --eegWaiting_ > 0) {
      for (const Item& waiting : backlog_) {
        if (waiting.eeg) {
          oldestWaitingUs_ = waiting.firstUs;
          break;
        }
      }
    }
    try {
      item.write();
      if (handlers_.afterWrite) {
        handlers_.afterWrite();
      }
    } catch (const std::exception& e) {
      // The writes after it still go to the disk.
      spdlog::default_logger_raw()->error("A session write failed: {}", e.what());
    }
  }
}

void SessionWriter::Finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  Unsubscribe();
  bus_.Unregister(inboxThread_);
  // The running write ends first; what it had not taken is written here.
  queue_->Stop();
  Drain(true);
}

}  // namespace kestrel::session
