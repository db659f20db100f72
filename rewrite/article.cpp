// The first sound of a word, and the article it takes.
//
// The dictionary is read line by line through a fixed buffer, and every word is checked
// against the two rules as it is read: only the words a rule gets wrong are kept, as 64-bit
// hashes in sorted arrays (about 250 exceptions to the spelling rule and 50 000 to the
// letter rule in the 134 000 words of the shipped dictionary). A word is looked up by the
// same key, so the rule and its exceptions always agree on what was asked.
#include "rewrite/article.h"

#include <fcntl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "rewrite/scan.h"

namespace sorvanel {

namespace {

// Longer lines are not dictionary lines (the longest shipped entry is under 100 bytes); the
// bound keeps a foreign file, /dev/zero for one, from being read into memory whole.
constexpr size_t kMaxLine = 64 * 1024;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw PronunciationError("Cannot read the pronunciation dictionary \"" + path + "\": " + why);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(word[i]) != prefix[i]) return false;
  }
  return true;
}

// FNV-1a over the lower-cased bytes. 64 bits: with 32, a few of the dictionary's own words
// matched one of the 50 000 hashes kept by chance ("CLIFF" took "an").
uint64_t Hash(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : key) {
    h = (h ^ static_cast<unsigned char>(Lower(c))) * 0x100000001b3ULL;
  }
  return h;
}

// The word that opens `text`: letters, digits, apostrophes, dots, hyphens and any byte of
// a multibyte character.
std::string_view LeadingWord(std::string_view text) {
  size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '\'' || c == '.' || c == '-' ||
          static_cast<unsigned char>(c) >= 0x80)) {
      break;
    }
    ++end;
  }
  return text.substr(0, end);
}

// Two ASCII letters or more, none of them lower case.
bool IsCapitals(std::string_view word) {
  size_t letters = 0;
  for (const char c : word) {
    if (IsLower(c)) return false;
    if (IsAsciiLetter(c)) ++letters;
  }
  return letters >= 2;
}

// The part of a word its first sound depends on: before any hyphen, without a final "'s"
// or "'", a lone final dot (not the dots of "u.s.") or the plural "s" of capitals.
std::string_view SoundKey(std::string_view word) {
  std::string_view key = word.substr(0, word.find('-'));
  if (key.size() > 2 && key.ends_with("'s")) {
    key.remove_suffix(2);
  } else if (key.size() > 1 && key.back() == '\'') {
    key.remove_suffix(1);
  }
  if (key.size() > 1 && key.back() == '.' && key.find('.') == key.size() - 1) {
    key.remove_suffix(1);
  }
  if (key.size() > 2 && key.back() == 's' && IsCapitals(key.substr(0, key.size() - 1))) {
    key.remove_suffix(1);
  }
  return key;
}

// The names of these letters start with a vowel sound: "ay", "ee", "ef", "aitch", "eye",
// "el", "em", "en", "oh", "ar", "es", "ex".
constexpr uint32_t LetterMask(std::string_view letters) {
  uint32_t mask = 0;
  for (const char c : letters) mask |= uint32_t{1} << (c - 'a');
  return mask;
}

bool InLetterMask(uint32_t mask, char c) {
  const unsigned index = static_cast<unsigned char>(Lower(c)) - 'a';
  return index < 26 && ((mask >> index) & 1) != 0;
}

constexpr uint32_t kVowelNames = LetterMask("aefhilmnorsx");
constexpr uint32_t kVowelLetters = LetterMask("aeiouy");
bool LetterNameIsVowel(char letter) { return InLetterMask(kVowelNames, letter); }
bool IsVowelLetter(char c) { return InLetterMask(kVowelLetters, c); }

// The spelling rule, for a key that opens with an ASCII letter. A byte of a multibyte
// character counts as a letter.
bool SpellingSaysVowel(std::string_view key) {
  if (key.size() == 1 ||
      !(IsAsciiLetter(key[1]) || key[1] == '\'' || static_cast<unsigned char>(key[1]) >= 0x80)) {
    return LetterNameIsVowel(key[0]);
  }
  switch (Lower(key[0])) {
    case 'a':
    case 'i':
      return true;
    case 'e':
      return !StartsWithNoCase(key, "eu") && !StartsWithNoCase(key, "ew");
    case 'o':
      return !StartsWithNoCase(key, "once") &&
             !(StartsWithNoCase(key, "one") && !StartsWithNoCase(key, "oner"));
    case 'h':
      return StartsWithNoCase(key, "hour") || StartsWithNoCase(key, "honest") ||
             StartsWithNoCase(key, "honor") || StartsWithNoCase(key, "honour") ||
             StartsWithNoCase(key, "heir");
    case 'u':
      // "u" before one consonant and a vowel says "you" (unit, usual, utensil); "un-" does
      // not (unable, unequal), though "uni-" mostly does.
      if (StartsWithNoCase(key, "uni")) {
        return StartsWithNoCase(key, "unin") || StartsWithNoCase(key, "unim");
      }
      return !(key.size() >= 3 && !IsVowelLetter(key[1]) && Lower(key[1]) != 'n' &&
               IsVowelLetter(key[2]));
    default:
      return false;
  }
}

// A number as it is read: "eight...", and "eleven" or "eighteen" when the leading group of
// digits is those two ("11", "18 000" written as "18000", but not "110").
bool NumberSaysVowel(std::string_view key) {
  size_t digits = 0;
  while (digits < key.size() && IsDigit(key[digits])) ++digits;
  if (key[0] == '8') return true;
  return digits % 3 == 2 && (key.starts_with("11") || key.starts_with("18"));
}

// The base letter of the character that opens `key` ("é" gives 'e'), and that character's
// length in bytes; 0 when it has no ASCII base letter.
char BaseLetter(std::string_view key, size_t& length) {
  utf8proc_int32_t code_point = 0;
  const utf8proc_ssize_t read =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(key.data()),
                       static_cast<utf8proc_ssize_t>(key.size()), &code_point);
  if (read <= 0) return 0;
  length = static_cast<size_t>(read);
  std::array<utf8proc_int32_t, 8> parts{};
  int boundclass = 0;
  const utf8proc_ssize_t count = utf8proc_decompose_char(code_point, parts.data(), parts.size(),
                                                         UTF8PROC_DECOMPOSE, &boundclass);
  if (count <= 0 || count > static_cast<utf8proc_ssize_t>(parts.size())) return 0;
  const utf8proc_int32_t base = parts[0];
  return base < 0x80 && IsAsciiLetter(static_cast<char>(base)) ? static_cast<char>(base) : 0;
}

// The ARPAbet sounds of the dictionary: 0 not a sound, 1 a consonant, 2 a vowel; indexed by
// the first letter and the second (0 for a one-letter sound).
using SoundTable = std::array<std::array<uint8_t, 27>, 26>;
constexpr SoundTable MakeSoundTable() {
  SoundTable table{};
  constexpr std::string_view kVowels[] = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER",
                                          "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  constexpr std::string_view kConsonants[] = {"B",  "CH", "D",  "DH", "F",  "G", "HH", "JH",
                                              "K",  "L",  "M",  "N",  "NG", "P", "R",  "S",
                                              "SH", "T",  "TH", "V",  "W",  "Y", "Z",  "ZH"};
  for (const auto sound : kVowels) table[sound[0] - 'A'][sound[1] - 'A' + 1] = 2;
  for (const auto sound : kConsonants) {
    table[sound[0] - 'A'][sound.size() == 2 ? sound[1] - 'A' + 1 : 0] = 1;
  }
  return table;
}
constexpr SoundTable kSounds = MakeSoundTable();

// 1 or 2 as above for one sound ("AH", "AH0", "K"), 0 when it is none.
uint8_t SoundClass(std::string_view sound) {
  if (!sound.empty() && sound.back() >= '0' && sound.back() <= '2') sound.remove_suffix(1);
  if (sound.empty() || sound.size() > 2) return 0;
  for (const char c : sound) {
    if (c < 'A' || c > 'Z') return 0;
  }
  return kSounds[sound[0] - 'A'][sound.size() == 2 ? sound[1] - 'A' + 1 : 0];
}

// The bytes that may follow a line's first sound: more sounds, blanks, a CR before the
// line break.
constexpr std::array<bool, 256> MakeSoundBytes() {
  std::array<bool, 256> bytes{};
  for (char c = 'A'; c <= 'Z'; ++c) bytes[static_cast<unsigned char>(c)] = true;
  for (const char c : {'0', '1', '2', ' ', '\t', '\r'}) bytes[static_cast<unsigned char>(c)] = true;
  return bytes;
}
constexpr std::array<bool, 256> kSoundBytes = MakeSoundBytes();

enum class LineKind { kSkipped, kEntry, kBad };

// One line of the dictionary, without its line break. For an entry, `word` is the word and
// `vowel` whether its first sound is a vowel; further pronunciations ("hour(2)") are
// checked like entries and then skipped. The first sound must be an ARPAbet sound; the
// others are only checked to be capitals and stress digits, which a foreign file fails.
LineKind ParseLine(std::string_view line, std::string_view& word, bool& vowel) {
  const char* at = line.data();
  const char* end = at + line.size();
  if (at != end && end[-1] == '\r') --end;
  while (at != end && IsBlank(*at)) ++at;
  if (at == end) return LineKind::kSkipped;
  if (*at == ';' && end - at >= 3 && at[1] == ';' && at[2] == ';') return LineKind::kSkipped;
  const char* word_start = at;
  while (at != end && !IsBlank(*at)) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == 0x7f) return LineKind::kBad;
    ++at;
  }
  word = std::string_view(word_start, static_cast<size_t>(at - word_start));
  while (at != end && IsBlank(*at)) ++at;
  const char* sound_start = at;
  while (at != end && !IsBlank(*at)) ++at;
  const uint8_t kind = SoundClass(std::string_view(sound_start, at - sound_start));
  if (kind == 0) return LineKind::kBad;
  vowel = kind == 2;
  for (; at != end; ++at) {
    if (!kSoundBytes[static_cast<unsigned char>(*at)]) {
      if (*at == '#' && IsBlank(at[-1])) break;
      return LineKind::kBad;
    }
  }
  if (word.back() == ')') {
    const size_t open = word.rfind('(');
    if (open != std::string_view::npos && open > 0 && word.size() > open + 2 &&
        std::all_of(word.begin() + open + 1, word.end() - 1, IsDigit)) {
      return LineKind::kSkipped;
    }
  }
  return LineKind::kEntry;
}

// True when the character that ends right before `end` is a word character of the scan: a
// letter, a digit or an underscore.
bool WordCharacterBefore(std::string_view text, size_t end) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[end - 1];
  if (c < 0x80) return kWordBytes.of[c] != 0;
  if (end >= 2 && LatinLetterAt(p, end - 2, end) == 2) return true;
  return end >= 3 && LatinLetterAt(p, end - 3, end) == 3;
}

}  // namespace

namespace article_internal {

// The article that ends at `end`, before the blanks up to the word at `word_start`.
ArticleAt ArticleEndingAt(std::string_view text, size_t word_start, size_t end) {
  size_t start = end - 1;
  if (Lower(text[start]) == 'n') {
    if (start == 0 || Lower(text[start - 1]) != 'a') return {};
    --start;
  } else if (Lower(text[start]) != 'a') {
    return {};
  }
  if (start > 0 && WordCharacterBefore(text, start)) return {};
  if (end - start == 1 && text[start] == 'A' &&
      !(word_start < text.size() && text[word_start] >= 'A' && text[word_start] <= 'Z')) {
    size_t before = start;
    while (before > 0 && IsBlank(text[before - 1])) --before;
    if (before > 0 && (text[before - 1] == ',' || WordCharacterBefore(text, before))) return {};
  }
  return {start, end - start};
}

namespace {

// The opening quote or bracket that ends right before `end`: its length in bytes, 0 when
// none. Curly quotes are U+201C and U+2018 in UTF-8.
size_t OpeningMarkBefore(std::string_view text, size_t end) {
  const char c = text[end - 1];
  if (c == '"' || c == '\'' || c == '(' || c == '[' || c == '{') return 1;
  if (end >= 3 && text[end - 3] == '\xE2' && text[end - 2] == '\x80' &&
      (c == '\x9C' || c == '\x98')) {
    return 3;
  }
  return 0;
}

// The blank, tab, no-break space or line break that ends right before `end`: its length in
// bytes (2 for U+00A0 and CR LF), 0 when none; `line_break` tells which it was.
size_t SeparatorBefore(std::string_view text, size_t end, bool& line_break) {
  const char c = text[end - 1];
  line_break = false;
  if (c == ' ' || c == '\t') return 1;
  if (c == '\xA0' && end >= 2 && text[end - 2] == '\xC2') return 2;
  if (c == '\n') {
    line_break = true;
    return end >= 2 && text[end - 2] == '\r' ? 2 : 1;
  }
  if (c == '\r') {
    line_break = true;
    return 1;
  }
  return 0;
}

}  // namespace

// The stretch between an article and its word, walked back from the word: the opening marks,
// then the separators with one line break at most.
ArticleAt ArticleAcross(std::string_view text, size_t word_start) {
  size_t end = word_start;
  while (end > 0) {
    const size_t mark = OpeningMarkBefore(text, end);
    if (mark == 0) break;
    end -= mark;
  }
  const size_t separators_end = end;
  bool crossed_line = false;
  while (end > 0) {
    bool line_break = false;
    const size_t separator = SeparatorBefore(text, end, line_break);
    if (separator == 0) break;
    if (line_break) {
      if (crossed_line) return {};  // a blank line: the article is another paragraph's
      crossed_line = true;
    }
    end -= separator;
  }
  if (end == separators_end || end == 0) return {};
  return ArticleEndingAt(text, word_start, end);
}

}  // namespace article_internal

size_t WordAfterArticle(std::string_view text, size_t article_end) {
  size_t at = article_end;
  bool crossed_line = false;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t') {
      ++at;
    } else if (c == '\xC2' && at + 1 < text.size() && text[at + 1] == '\xA0') {
      at += 2;
    } else if ((c == '\n' || c == '\r') && !crossed_line) {
      crossed_line = true;
      at += c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    } else {
      break;
    }
  }
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' || c == '\'' || c == '(' || c == '[' || c == '{') {
      ++at;
    } else if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
               (text[at + 2] == '\x9C' || text[at + 2] == '\x98')) {
      at += 3;
    } else {
      break;
    }
  }
  return at;
}

Pronunciations Pronunciations::Read(const std::string& path) {
  ListFileProblem problem;
  const int fd = OpenListFile(path, problem);
  auto too_large = [&path] {
    Fail(path, "it is larger than " + std::to_string(kMaxListFileBytes >> 20) + " MB");
  };
  switch (problem) {
    case ListFileProblem::kNone:
      break;
    case ListFileProblem::kCannotOpen:
      Fail(path, std::strerror(errno));
    case ListFileProblem::kNotRegularFile:
      Fail(path, "it is not a regular file");
    case ListFileProblem::kTooLarge:
      too_large();
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  Pronunciations result;
  size_t entries = 0;
  size_t line_number = 0;
  std::string lowered;
  auto take_line = [&](std::string_view line) {
    ++line_number;
    std::string_view word;
    bool vowel = false;
    const LineKind kind = ParseLine(line, word, vowel);
    if (kind == LineKind::kBad) {
      Fail(path, "line " + std::to_string(line_number) + " is not a word and its sounds");
    }
    if (kind != LineKind::kEntry) return;
    ++entries;
    lowered.assign(word);
    for (char& c : lowered) c = Lower(c);
    // A word that is never asked about in this form ("hour's", "x-ray", "3d") needs no
    // entry: the lookup goes by SoundKey.
    if (!IsAsciiLetter(lowered[0]) || SoundKey(lowered) != std::string_view(lowered)) return;
    const uint64_t hash = Hash(lowered);
    if (vowel != SpellingSaysVowel(lowered)) result.spelling_exceptions_.push_back(hash);
    if (vowel != LetterNameIsVowel(lowered[0])) result.letter_exceptions_.push_back(hash);
  };

  std::string buffer(kMaxLine, '\0');
  size_t held = 0;
  uint64_t total = 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data() + held, buffer.size() - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(path, std::strerror(errno));
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kMaxListFileBytes) too_large();
    const size_t end = held + static_cast<size_t>(got);
    if (std::memchr(buffer.data() + held, '\0', static_cast<size_t>(got)) != nullptr) {
      Fail(path, "it holds a zero byte, so it is not a text file");
    }
    const std::string_view bytes(buffer.data(), end);
    size_t start = 0;
    for (size_t newline; (newline = bytes.find('\n', start)) != std::string_view::npos;
         start = newline + 1) {
      take_line(bytes.substr(start, newline - start));
    }
    if (start == 0 && end == buffer.size()) {
      Fail(path, "line " + std::to_string(line_number + 1) + " is not a word and its sounds");
    }
    held = end - start;
    std::memmove(buffer.data(), buffer.data() + start, held);
  }
  if (held > 0) take_line(std::string_view(buffer.data(), held));
  if (entries == 0) Fail(path, "it holds no words");

  for (auto* hashes : {&result.spelling_exceptions_, &result.letter_exceptions_}) {
    std::sort(hashes->begin(), hashes->end());
    hashes->erase(std::unique(hashes->begin(), hashes->end()), hashes->end());
    hashes->shrink_to_fit();
  }
  result.has_dictionary_ = true;
  return result;
}

Pronunciations Pronunciations::ReadOrWarn(const std::string& path,
                                          const std::function<void(const std::string&)>& warn) {
  try {
    return Read(path);
  } catch (const PronunciationError& e) {
    if (warn) warn(e.what());
    return Pronunciations();
  }
}

size_t Pronunciations::memory_bytes() const {
  return (spelling_exceptions_.capacity() + letter_exceptions_.capacity()) * sizeof(uint64_t);
}

Pronunciations::Sound Pronunciations::FirstSound(std::string_view text) const {
  const std::string_view key = SoundKey(LeadingWord(text));
  if (key.empty()) return Sound::kNone;
  const auto sound = [](bool vowel) { return vowel ? Sound::kVowel : Sound::kConsonant; };
  if (IsDigit(key[0])) return sound(NumberSaysVowel(key));
  if (static_cast<unsigned char>(key[0]) >= 0x80) {
    // The dictionary holds ASCII words only: the spelling rule on the base letter.
    size_t length = 0;
    const char base = BaseLetter(key, length);
    if (base == 0) return Sound::kNone;
    return sound(SpellingSaysVowel(std::string(1, base) + std::string(key.substr(length))));
  }
  if (!IsAsciiLetter(key[0])) return Sound::kNone;
  const bool capitals = IsCapitals(key);
  bool vowel = capitals ? LetterNameIsVowel(key[0]) : SpellingSaysVowel(key);
  const std::vector<uint64_t>& exceptions = capitals ? letter_exceptions_ : spelling_exceptions_;
  if (std::binary_search(exceptions.begin(), exceptions.end(), Hash(key))) vowel = !vowel;
  return sound(vowel);
}

bool Pronunciations::StartsWithVowelSound(std::string_view text) const {
  return FirstSound(text) == Sound::kVowel;
}

std::string_view Pronunciations::AgreeingArticle(std::string_view article,
                                                 std::string_view next) const {
  const bool is_a = article.size() == 1 && Lower(article[0]) == 'a';
  const bool is_an = article.size() == 2 && Lower(article[0]) == 'a' && Lower(article[1]) == 'n';
  if (!is_a && !is_an) return article;
  const Sound sound = FirstSound(next);
  if (sound == Sound::kNone || is_an == (sound == Sound::kVowel)) return article;
  const bool upper = article[0] == 'A';
  if (is_an) return upper ? "A" : "a";
  if (!upper) return "an";
  return IsCapitals(LeadingWord(next)) ? "AN" : "An";
}

std::string_view Pronunciations::ArticleForReplacement(std::string_view article,
                                                      std::string_view original,
                                                      std::string_view replacement) const {
  const std::string_view agreeing = AgreeingArticle(article, replacement);
  if (agreeing == "An" && IsCapitals(LeadingWord(original))) return "AN";
  return agreeing;
}

}  // namespace sorvanel
