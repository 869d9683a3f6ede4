#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace lumaro::test {

// A sink that keeps every line ("<level> <message>") for the test to read.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Waits at most `timeout` for a line that holds `part` (lines written on other threads).
  bool waitFor(const std::string& part, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, timeout, [&] { return text_.find(part) != std::string::npos; });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    text_.append(spdlog::level::to_string_view(msg.level).data(), spdlog::level::to_string_view(msg.level).size());
    text_.push_back(' ');
    text_.append(msg.payload.data(), msg.payload.size());
    text_.push_back('\n');
    written_.notify_all();
  }
  void flush_() override {}

 private:
  std::string text_;
  std::condition_variable_any written_;
};

// A logger whose lines a test can read back (level trace).
class LogCapture {
 public:
  explicit LogCapture(const std::string& name = "capture")
      : sink_(std::make_shared<CaptureSink>()), logger_(std::make_shared<spdlog::logger>(name, sink_)) {
    logger_->set_level(spdlog::level::trace);
  }

  spdlog::logger& logger() { return *logger_; }
  std::shared_ptr<spdlog::logger> shared() { return logger_; }
  std::shared_ptr<CaptureSink> sink() { return sink_; }
  std::string text() { return sink_->text(); }
  bool Contains(const std::string& part) { return text().find(part) != std::string::npos; }
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout) { return sink_->waitFor(part, timeout); }
  std::size_t Count(const std::string& part) {
    const auto all = text();
    std::size_t count = 0;
    for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) {
      ++count;
    }
    return count;
  }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

// Makes a LogCapture the process's default logger for the lifetime of the object.
class ScopedDefaultLogCapture : public LogCapture {
 public:
  ScopedDefaultLogCapture() : LogCapture("default"), previous_(spdlog::default_logger()) {
    spdlog::set_default_logger(shared());
  }
  ~ScopedDefaultLogCapture() { spdlog::set_default_logger(previous_); }
  ScopedDefaultLogCapture(const ScopedDefaultLogCapture&) = delete;
  ScopedDefaultLogCapture& operator=(const ScopedDefaultLogCapture&) = delete;

 private:
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace lumaro::test
