/*
 * Decodes UTF-8 one sequence at a time and builds lossy decoding, validation and trimming on that
 * step. The decoder's signed result drives the callers: a positive length moves them past a good
 * sequence, a negative one tells how many bytes form one bad piece. Trimming copies nothing and
 * returns a view into the caller's buffer, which must outlive it.
 */
#include "services/text.h"

namespace vantly {
namespace {

// Code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the well-formed sequence at `i`, or the length of its longest
// valid prefix negated (at least 1) when it is ill-formed.
int utf8_sequence(std::string_view s, size_t i, char32_t* code_point) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length;
  // The second byte has a narrower range after some leads: E0 and F0 would otherwise allow
  // overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 82 AC gives 2, then 0x82,
  // then U+20AC.
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char next = b(i + k);
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return -k;
    c = (c << 6) | (next & 0x3F);
  }
  *code_point = c;
  return length;
}

// The code point that ends just before `end` in valid UTF-8 text, and its start.
char32_t last_code_point(std::string_view s, size_t end, size_t* start) {
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  char32_t c = 0xFFFD;
  if (utf8_sequence(s, i, &c) <= 0) c = 0xFFFD;
  *start = i;
  return c;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    int n = utf8_sequence(bytes, i, &c);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // n lies between -3 and -1 here, so the loop advances, and a cut-off E2 82 becomes one
      // U+FFFD, not two.
      i += -n;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    int n = utf8_sequence(bytes, i, &c);
    if (n <= 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0xFFFD;
    int n = utf8_sequence(text, begin, &c);
    // Malformed bytes count as non-space and stop the trimming.
    if (n <= 0 || !is_unicode_whitespace(c)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start;
    char32_t c = last_code_point(text, end, &start);
    if (start < begin || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}


}  // namespace vantly
