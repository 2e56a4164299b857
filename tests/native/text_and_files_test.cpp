// The small helpers every service shares: Base64, trimming, the system's
// error texts, whole-file writes.
#include <gtest/gtest.h>

#include <cerrno>

#include "scratch_folder.h"
#include "services/base64.h"
#include "services/system_io.h"
#include "services/text.h"

namespace vantly {
namespace {

using vantly::testing::read_text;
using vantly::testing::ScratchFolder;

TEST(Base64, EncodesBothAlphabetsAndDecodesTheStandardOne) {
  // The length is given because the third byte is zero and would otherwise end the string. The
  // first three bytes split into the values 62, 63, 60 and 0, which covers both characters that
  // differ between the alphabets.
  const std::string bytes("\xfb\xff\x00?", 4);
  EXPECT_EQ(encode_base64(bytes), "+/8APw==");
  EXPECT_EQ(encode_base64_url(bytes), "-_8APw");
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(decode_base64("+/8APw=="), bytes);
  EXPECT_EQ(decode_base64(""), "");
  // Decoding is strict: padding is required, and the URL alphabet and line breaks are refused.
  // "QR==" fails because the bits left over after its one byte are not zero.
  const char* invalid[] = {"+/8APw", "-_8APw==", "+/8A\nPw==", "QQ=", "QR==", "Q==="};
  for (const char* text : invalid) EXPECT_FALSE(decode_base64(text)) << text;
  // Line breaks are skipped where the caller says they may stand.
  EXPECT_EQ(decode_base64("+/8A\r\nPw==\n", "\r\n"), bytes);
}

TEST(Trim, RemovesUnicodeWhitespaceAtBothEndsOnly) {
  // Whitespace is recognised as whole UTF-8 characters: the bytes c2 a0 are removed together,
  // while a0 alone stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\r\nvalue \r\n", "value"},
      {"a b", "a b"},
      {"\xc2\xa0key\xe3\x80\x80", "key"},       // no-break space, ideographic space
      {"\xa0key", "\xa0key"},                    // a stray byte is not whitespace
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_whitespace(text), trimmed) << text;
}

TEST(SystemError, TextsWithAndWithoutTheNumber) {
  EXPECT_EQ(system_error_message(ENOENT), "No such file or directory");
  EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(WholeFile, ReplacesTheContentOrReportsTheErrorNumber) {
  ScratchFolder folder;
  const auto file = folder / "out.txt";
  EXPECT_EQ(write_whole_file(file, "a longer first content\n"), 0);
  // Shorter than the first content, so leftovers would show if the file were not cut.
  EXPECT_EQ(write_whole_file(file, "short"), 0);
  EXPECT_EQ(read_text(file), "short");
  EXPECT_EQ(write_whole_file(file, ""), 0);
  EXPECT_EQ(read_text(file), "");
  // The parent folder is not created on the way; the system's error number comes back as it is.
  EXPECT_EQ(write_whole_file(folder / "missing/out.txt", "x"), ENOENT);
  // The target is itself a folder, which can't be opened for writing.
  EXPECT_EQ(write_whole_file(folder.path(), "x"), EISDIR);
}

}  // namespace
}  // namespace vantly
