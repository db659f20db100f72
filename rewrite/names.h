// Names kept as they stand: which words of the working text a run leaves alone when names
// are kept. Kept are words that start with a capital letter and do not open a sentence, or
// open one before another such word ("Mark Young said": a first name),
// all-capital words of two letters or more, words joined by hyphens to digits ("10-year"),
// and every word inside a URL, an e-mail address, an @handle or a #tag. A heading line
// (most of its words capitalised, standing on its own) is not a list of names: its
// capitalised words stay replaceable, but for the names it still shows as names: a word the
// text keeps as a name outside its headings ("Mill" where a sentence says "on Mill
// Street"), two capitalised words or more that end in a word naming a street, a place or a
// body ("Mill Street", "Hudson River", "Acme Corp"), and the words after its last "by" ("by
// Emma Bull and Will Shetterly"). A line of dialogue (one that opens with a quotation mark,
// or a question in the case of a sentence) and a line capitalised only by "I" are no
// headings. Nor are
// capitals a sign of a name where the whole text or the word's line is written in
// capitals: there all-capital words stay replaceable too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace sorvanel {

class NameGuard {
 public:
  // `text` must outlive the guard. A byte-order mark at its start is no part of its first
  // word or token: the text starts after it.
  explicit NameGuard(std::string_view text);

  // True when the word [start, start + length) of the text (a maximal run of ASCII
  // letters, as the word scan finds it) is kept. Words must be asked about from left to
  // right; each byte of the text is then looked at a bounded number of times.
  bool Keeps(size_t start, size_t length);

 private:
  struct Line {
    size_t start = 0;
    size_t end = 0;  // before its line break
    bool heading = false;
    bool blank = true;
    bool ends_sentence = false;
    bool runs_on = false;         // ends where a sentence cannot: a comma, "the", "of" and the like
    bool capitals_known = false;  // whether `capitals` has been worked out yet
    bool capitals = false;        // written in capitals
    bool byline_known = false;    // whether `byline` has been worked out yet
    size_t byline = 0;            // a heading's names after its last "by" start here; 0: none
  };

  void AdvanceLineTo(size_t pos);
  Line ReadLine(size_t start) const;
  bool LineOpensParagraph() const;
  bool LineStartsSentence() const;
  bool OpensSentence(size_t start) const;
  bool FollowedByName(size_t end) const;
  bool InAddress(size_t start);
  bool JoinedToDigits(size_t start, size_t length);
  bool InCapitals();
  // The heading's rule for the capitalised word [start, start + length) of a heading line.
  bool KeptInHeading(size_t start, size_t length);
  bool InNamedRun(size_t start);
  bool AfterBy(size_t start);
  bool NamedOutsideHeadings(std::string_view word);

  std::string_view text_;
  size_t text_start_ = 0;  // after a byte-order mark
  bool have_line_ = false;
  Line line_;
  Line previous_;  // the line before line_; blank when there is none
  // Whether the whole text is written in capitals: -1 until worked out.
  int text_capitals_ = -1;
  // The blank-delimited token last classified, and whether it is an address.
  size_t token_start_ = 0;
  size_t token_end_ = 0;
  bool token_is_address_ = false;
  // The end of the hyphen-joined compound last read, and whether it holds a digit.
  size_t compound_end_ = 0;
  bool compound_has_digit_ = false;
  // The end of the run of capitalised words of a heading last read, and whether it ends in a
  // word naming a place or a body.
  size_t run_end_ = 0;
  bool run_named_ = false;
  // The capitalised words the text keeps as names outside its headings, gathered at the
  // first heading word asked about; null until then.
  std::unique_ptr<std::unordered_set<std::string_view>> names_outside_headings_;
  uint64_t name_lengths_ = 0;  // bit n: a name of n letters (63: of 63 or more) is among them
};

}  // namespace sorvanel
