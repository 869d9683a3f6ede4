#pragma once

#include <QString>
#include <QStringList>

#include "my_logger/services/logs_configuration.h"
#include "my_logger/services/logs_database.h"
#include "my_logger/services/logs_provider.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// Makes a fresh logger the process's logger for its lifetime: its store lives in a
// temporary folder and its console lines are kept in `lines`.
class CapturedLogs {
 public:
  CapturedLogs()
      : database_([this] { return QString::fromStdString(folder_.path().string()); }),
        provider_(database_, configuration_, [this](const QString& line) { lines.push_back(line); }) {
    my_logger::LogsProvider::setInstance(&provider_);
  }
  ~CapturedLogs() { my_logger::LogsProvider::setInstance(nullptr); }
  CapturedLogs(const CapturedLogs&) = delete;
  CapturedLogs& operator=(const CapturedLogs&) = delete;

  my_logger::LogsProvider& provider() { return provider_; }
  my_logger::LogsDatabase& database() { return database_; }
  my_logger::LogConfig& config() { return configuration_.config; }
  const TempDir& folder() const { return folder_; }

  QStringList lines;

 private:
  TempDir folder_;
  my_logger::LogsConfiguration configuration_;
  my_logger::LogsDatabase database_;
  my_logger::LogsProvider provider_;
};

}  // namespace lumaro::test
