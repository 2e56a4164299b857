#pragma once
// The one door through which the HTTP client and the updater write log
// records. It points at standard error until the log service is assembled;
// the assembly (and tests that read the records) re-point it.
#include <functional>
#include <string_view>

namespace vantly {

enum class RecordLevel { error = 1, warn, info, debug, trace };

using RecordSink = std::function<void(RecordLevel, std::string_view target, std::string_view message)>;

// Writes one record through the current sink.
void write_record(RecordLevel level, std::string_view target, std::string_view message);

// Replaces the sink; an empty function restores the standard-error default.
// Returns the previous sink so that a test can put it back.
RecordSink set_record_sink(RecordSink sink);

}  // namespace vantly
