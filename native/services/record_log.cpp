/*
 * Passes each record to the one installed sink, or to standard error while there is none.
 */
#include "services/record_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vantly {
namespace {

std::mutex sink_mutex;
RecordSink current_sink;

const char* level_word(RecordLevel level) {
  switch (level) {
    case RecordLevel::error: return "ERROR";
    case RecordLevel::warn: return "WARN";
    case RecordLevel::info: return "INFO";
    case RecordLevel::debug: return "DEBUG";
    case RecordLevel::trace: return "TRACE";
  }
  return "INFO";
}

void write_to_stderr(RecordLevel level, std::string_view target, std::string_view message) {
  // Below Info nothing is written, as the log service's admission will do.
  if (level > RecordLevel::info) return;
  std::string line = "[" + std::string(target) + "][" + level_word(level) + "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void write_record(RecordLevel level, std::string_view target, std::string_view message) {
  // The sink is copied under the lock and called outside it, so a sink may itself write a record
  // or replace the sink without deadlock. A sink just replaced may therefore still be running in
  // another thread.
  RecordSink sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (sink) {
    sink(level, target, message);
  } else {
    write_to_stderr(level, target, message);
  }
}

RecordSink set_record_sink(RecordSink sink) {
  std::lock_guard lock(sink_mutex);
  // The swap leaves the former sink in the parameter, which is returned; an empty argument brings
  // back standard error.
  std::swap(current_sink, sink);
  return sink;
}

}  // namespace vantly
