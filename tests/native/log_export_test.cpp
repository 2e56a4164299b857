/*
 * Exercises the path from a folder of log files to one redacted text the user can save. The line
 * filter and the redactor are checked alone first, then together through log_export_text, which
 * export_of feeds from a scratch folder. The ExportLogs fixture adds a config and environment
 * variables that lead export_logs to a scratch state folder, with a callback standing in for the
 * save panel. Failures are compared by exact text, and a cancel also by its error kind.
 */
#include "services/log_export.h"

#include <gtest/gtest.h>

#include <map>

#include "scratch_folder.h"
#include "services/http_client.h"
#include "services/log_targets.h"

namespace vantly {
namespace {

using vantly::testing::read_text;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;

// The target comes from the constant the program itself uses, so a renamed target changes the
// sample lines with it. Only the text after the target is spelled out here.
const std::string kConnectDebug = "[2025-03-07][09:05:31][" + std::string(http::kLogTarget) +
                                  "][DEBUG] starting new connection";
const std::string kRetryTrace = "[2025-03-07][09:05:31][" + std::string(http::kLogTarget) + "][TRACE] retry";
const std::string kMovedTrace =
    "[" + std::string(log_targets::kWindowDelegate) + "][TRACE] Completed `windowDidMove:` in 3ms";

// A marker needs its target, level and text together: the HTTP target at INFO and the window
// delegate with `windowDidResize:` are both kept. A [WARN] or [ERROR] tag overrides a matching
// marker, whether it stands after it or before it, so problems stay in the export.
TEST(LowSignalLine, MarkersUnlessTheLineIsAWarningOrError) {
  const std::pair<std::string, bool> cases[] = {
      {kConnectDebug, true},
      {kRetryTrace, true},
      {"[" + std::string(log_targets::kWindowContentView) + "][TRACE] Triggered `validAttributesForMarkedText`", true},
      {"[" + std::string(log_targets::kWindowContentView) + "][TRACE] Completed `validAttributesForMarkedText`", true},
      {"[" + std::string(log_targets::kWindowDelegate) + "][TRACE] Triggered `windowDidMove:`", true},
      {kMovedTrace, true},
      {kConnectDebug + " [WARN]", false},
      {"[ERROR] " + kRetryTrace, false},
      {"[" + std::string(http::kLogTarget) + "][INFO] other level", false},
      {"[" + std::string(log_targets::kWindowDelegate) + "][TRACE] Triggered `windowDidResize:`", false},
      {"[2025-03-07][09:05:31][webview][WARN] [Vantly] x", false},
      {"", false},
  };
  for (const auto& [line, low] : cases) EXPECT_EQ(is_low_signal_log_line(line), low) << line;
}

// Whitespace around Bearer is normalised to one space, be it none, two spaces or a tab, and the
// credential ends at a quote, so tok"en' loses only tok. Matching is case-sensitive, and a header
// with no credential stays as it was. A key inside a bearer header gives one mask, not a nested
// one.
TEST(Redaction, MasksBearerCredentialsAndApiKeys) {
  TokenRedactor redactor("rvl");
  const std::pair<std::string, std::string> cases[] = {
      {"Authorization:  Bearer abc.def-123 \"quoted\" after",
       "Authorization: Bearer [REDACTED] \"quoted\" after"},
      {"h: Authorization:Bearer tok\"en' rest", "h: Authorization: Bearer [REDACTED]\"en' rest"},
      {"Authorization: Bearer\ttok1 and Authorization: Bearer tok2", "Authorization: Bearer [REDACTED] and Authorization: Bearer [REDACTED]"},
      {"Authorization: Bearer", "Authorization: Bearer"},
      {"authorization: bearer tok", "authorization: bearer tok"},
      {"key rvl_ABC123 then rvl_def456!", "key rvl_[REDACTED] then rvl_[REDACTED]!"},
      {"rvl_ alone, RVL_abc, xrvl_abc", "rvl_ alone, RVL_abc, xrvl_[REDACTED]"},
      {"Authorization: Bearer rvl_abc", "Authorization: Bearer [REDACTED]"},
      {"glued rvl_Arvl_SECRET, rvl_rvl_SECRET, rvl_A_rvl_SECRET", "glued rvl_[REDACTED], rvl_[REDACTED], rvl_[REDACTED]_rvl_[REDACTED]"},
      {"nothing to see", "nothing to see"},
  };
  // The glued row guards a key body that runs into another prefix. Masking only the letters and
  // digits after the first rvl_ in rvl_Arvl_SECRET would stop at the next underscore and leave
  // _SECRET readable, so one mask has to cover it all. In rvl_A_rvl_SECRET an underscore separates
  // the keys, and each gets its own mask.
  for (const auto& [line, redacted] : cases) EXPECT_EQ(redactor.redact(line), redacted) << line;
}

TEST(Redaction, ThePrefixIsMatchedLiterally) {
  // The literal holds four characters, a.b and one backslash. Read as a pattern, the dot would
  // also match axb and the backslash would escape the underscore that follows, so the prefix has
  // to be compared as plain text.
  TokenRedactor redactor("a.b\\");
  EXPECT_EQ(redactor.redact("a.b\\_X1 axb\\_X1"), "a.b\\_[REDACTED] axb\\_X1");
}

TEST(Redaction, TheBuildsPrefixIsUsed) {
  EXPECT_EQ(TokenRedactor(embedded_config().api_key_prefix).redact("key " + embedded_config().api_key_prefix + "_abc9"),
            "key " + embedded_config().api_key_prefix + "_[REDACTED]");
}

// A log folder's files, by name.
using Folder = std::map<std::string, std::string>;

// Returns the text by value, so the result stays usable after the scratch folder goes out of
// scope.
Result<std::string> export_of(const Folder& files) {
  ScratchFolder folder;
  for (const auto& [name, content] : files) write_text(folder / name, content);
  TokenRedactor redactor("rvl");
  return log_export_text(folder.path(), redactor);
}

TEST(LogExportText, BuildsOneBlockPerContributingFile) {
  struct Case {
    std::string name;
    Folder files;
    std::string expected;  // "!" + error text for a failure
  };
  // A heading appears only when a file has a line left to show: a.log holds nothing but a marker
  // line and leaves no trace, not even an omitted count. In the warning row one of two lines is
  // dropped, hence the count of 1. Line ends become a single \n, empty lines survive, and a last
  // line without a break gains one.
  const Case cases[] = {
      {"empty folder", {}, "!No log files found"},
      {"only low-signal lines", {{"Vantly.log", kConnectDebug + "\n" + kRetryTrace + "\n"}}, "!No log files found"},
      {"a warning keeps its marker line",
       {{"Vantly.log", kConnectDebug + " [WARN]\n" + kRetryTrace + "\n"}},
       "\n=== Vantly.log ===\n[Vantly export] omitted 1 low-signal runtime lines\n" + kConnectDebug + " [WARN]\n"},
      {"CRLF, empty lines and a last line without a break",
       {{"Vantly.log", "one\r\n\r\ntwo\r\nthree"}},
       "\n=== Vantly.log ===\none\n\ntwo\nthree\n"},
      {"other extensions ignored",
       {{"Vantly.LOG", "upper\n"}, {"notes.txt", "text\n"}, {".log", "hidden\n"}, {"Vantly.log", "kept\n"}},
       "\n=== Vantly.log ===\nkept\n"},
      {"two files, one contributing",
       {{"a.log", kMovedTrace + "\n"}, {"b.log", "line rvl_abc and rvl_def\n"}},
       "\n=== b.log ===\nline rvl_[REDACTED] and rvl_[REDACTED]\n"},
      {"not UTF-8 skipped", {{"bad.log", "a\xff\n"}}, "!No log files found"},
      {"a bearer header with a quoted word",
       {{"Vantly.log", "GET / Authorization:  Bearer s3cr3t \"word\"\n"}},
       "\n=== Vantly.log ===\nGET / Authorization: Bearer [REDACTED] \"word\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = export_of(c.files);
    if (c.expected.starts_with("!")) {
      // ASSERT leaves the test at once, so error() is not read from a successful result, nor the
      // value from a failed one below.
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error(), c.expected.substr(1));
    } else {
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_EQ(*text, c.expected);
    }
  }
}

// A folder that does not exist gives a different text from one that exists but has nothing to
// export.
TEST(LogExportText, AMissingFolderIsReported) {
  TokenRedactor redactor("rvl");
  auto text = log_export_text("/nonexistent/vantly-logs", redactor);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "No log directory found");
}

// Members are destroyed in reverse order, so env_ goes before home_, the folder its variables
// point at.
class ExportLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.identifier = "com.pellam.vantly";
    config_.product_name = "Vantly";
    config_.api_key_prefix = "rvl";
    env_.set("HOME", home_.path().string()).set("XDG_STATE_HOME", (home_ / "state").string());
    // The last part of this path is the config's identifier, under the state folder set above. It
    // is made here because a missing folder is a separate failure for the export.
    std::filesystem::create_directories(home_ / "state/com.pellam.vantly");
  }
  void add_log(const std::string& text) { write_text(home_ / "state/com.pellam.vantly/Vantly.log", text); }

  ScratchFolder home_;
  ScopedEnvironment env_;
  AppConfig config_;
};

TEST_F(ExportLogs, OffersTheSavePanelAndWritesTheChosenFile) {
  add_log("[2025-03-07][09:05:31][webview][WARN] [Vantly] key rvl_abc\n");
  // The chosen file already has content. The comparison with the whole file below therefore shows
  // that an export replaces it rather than appending to it.
  write_text(home_ / "out.log", "old content that is longer than the export text, to be replaced entirely\n");
  // Stays empty unless the callback runs, which is why it is asserted before it is dereferenced.
  std::optional<platform::SaveDialogOptions> offered;
  auto result = export_logs(config_, Desktop::xdg, [&](const platform::SaveDialogOptions& options) {
    offered = options;
    return std::optional<std::string>((home_ / "out.log").string());
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "Logs exported successfully");
  EXPECT_EQ(read_text(home_ / "out.log"),
            "\n=== Vantly.log ===\n[2025-03-07][09:05:31][webview][WARN] [Vantly] key rvl_[REDACTED]\n");
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->title, "");
  EXPECT_EQ(offered->default_path, "vantly-logs.log");
  ASSERT_EQ(offered->filters.size(), 1u);
  EXPECT_EQ(offered->filters[0].name, "Log files");
  EXPECT_EQ(offered->filters[0].extensions, (std::vector<std::string>{"log", "txt"}));
}

TEST_F(ExportLogs, ReportsEachFailureWithItsText) {
  // An empty optional is how the panel reports that the user chose nothing.
  auto cancel = [](const platform::SaveDialogOptions&) { return std::optional<std::string>(); };
  auto into = [](std::filesystem::path path) {
    // The path is captured by value because the parameter ends when `into` returns, before the
    // callback is called.
    return [path](const platform::SaveDialogOptions&) { return std::optional<std::string>(path.string()); };
  };
  EXPECT_EQ(export_logs(config_, Desktop::xdg, cancel).error(), "No log files found");  // asked before the panel opens
  add_log("line\n");
  EXPECT_EQ(export_logs(config_, Desktop::xdg, cancel).error(), "Export cancelled");
  // Callers tell a cancel from a failure by its kind, not its text.
  EXPECT_EQ(export_logs(config_, Desktop::xdg, cancel).error_kind(), ErrorKind::cancelled);
  EXPECT_EQ(export_logs(config_, Desktop::xdg, into(home_.path())).error_kind(), ErrorKind::failed);
  EXPECT_EQ(export_logs(config_, Desktop::xdg, into(home_ / "missing/out.log")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(export_logs(config_, Desktop::xdg, into(home_.path())).error(), "Is a directory (os error 21)");
  // Has to come last: the cancel and write failures above need the folder and its log line to get
  // as far as the panel.
  std::filesystem::remove_all(home_ / "state");
  EXPECT_EQ(export_logs(config_, Desktop::xdg, cancel).error(), "No log directory found");
}

}  // namespace
}  // namespace vantly
