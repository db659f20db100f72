// The report's notes, taken as the run asks its chooser, and its lines, matched to the
// output's marks in text order and written with nlohmann-json.
#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cli/cli_host.h"
#include "fit/context_chooser.h"
#include "fit/doubt.h"
#include "rewrite/article.h"
#include "rewrite/run.h"

namespace sorvanel::cli {

namespace {

constexpr size_t kUnknownStart = static_cast<size_t>(-1);

// A mark of the output with the number of the mark_spans call that made it.
struct Mark {
  size_t start;
  size_t length;
  uint32_t call;
};

std::vector<Mark> MarksInTextOrder(const ReportInput& input) {
  std::vector<Mark> marks;
  marks.reserve(input.spans.size());
  size_t from = 0;
  for (size_t call = 0; call < input.mark_ends.size(); ++call) {
    for (size_t s = from; s < input.mark_ends[call]; ++s) {
      marks.push_back(
          Mark{input.spans[s].start, input.spans[s].length, static_cast<uint32_t>(call)});
    }
    from = input.mark_ends[call];
  }
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.start < b.start; });
  return marks;
}

// Counts the CR LF pairs of `text` before each asked position, the positions asked in
// increasing order: what the output loses before it when written with LF line ends.
class LineEndCounter {
 public:
  explicit LineEndCounter(std::string_view text) : text_(text) {}
  size_t Before(size_t position) {
    while (at_ < position) {
      const void* cr = std::memchr(text_.data() + at_, '\r', position - at_);
      if (!cr) {
        at_ = position;
        break;
      }
      at_ = static_cast<size_t>(static_cast<const char*>(cr) - text_.data()) + 1;
      if (at_ < text_.size() && text_[at_] == '\n') ++count_;
    }
    return count_;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  size_t count_ = 0;
};

// A measured chance as the run orders the share by it: one that is no number counts as 0.
float MeasuredChance(float chance) { return chance >= 0.0f ? chance : 0.0f; }

double Rounded(float chance) { return std::round(static_cast<double>(chance) * 1000.0) / 1000.0; }

}  // namespace

ReportingChooser::ReportingChooser(AlternativeChooser& inner, const fit::ContextChooser* fit)
    : inner_(inner), fit_(fit) {}

void ReportingChooser::Clear() {
  word_first_.clear();
  alternatives_.clear();
  answers_.clear();
  drawn_.clear();
}

void ReportingChooser::BeginWord(std::string_view word, std::string_view value,
                                 std::span<const std::string_view> alternatives,
                                 const ThesaurusStore& store) {
  inner_.BeginWord(word, value, alternatives, store);
  word_length_ = word.size();
  word_first_.push_back(static_cast<uint32_t>(alternatives_.size()));
  alternatives_.insert(alternatives_.end(), alternatives.begin(), alternatives.end());
}

uint32_t ReportingChooser::Choose(std::string_view text, size_t start, size_t length) {
  const uint32_t chosen = inner_.Choose(text, start, length);
  const uint32_t word = static_cast<uint32_t>(word_first_.size() - 1);
  const size_t count = alternatives_.size() - word_first_.back();
  if (chosen >= count) return chosen;
  inner_.LastDraw(draw_);
  Answer answer{SameForEveryOccurrence() ? kUnknownStart : start,
                word_length_,
                word,
                chosen,
                inner_.MeasuresChance() ? MeasuredChance(inner_.LastChance()) : -1.0f,
                static_cast<uint32_t>(drawn_.size()),
                static_cast<uint32_t>(draw_.size())};
  for (const WeightedAlternative& a : draw_) {
    drawn_.push_back(Drawn{a.index, fit_ ? fit_->chances()[a.index] : -1.0f});
  }
  answers_.push_back(answer);
  return chosen;
}

void ReportingChooser::LastDraw(std::vector<WeightedAlternative>& out) const {
  inner_.LastDraw(out);
}

bool ReportingChooser::Doubtful(const Answer& answer) const {
  return answer.chance >= 0.0f && fit::Doubtful(answer.chance);
}

std::string_view ReportingChooser::alternative(uint32_t word, uint32_t index) const {
  return alternatives_[word_first_[word] + index];
}

namespace {

// "a" or "an" in any letter case.
bool IsArticleForm(std::string_view text) {
  return (text.size() == 1 && (text[0] | 0x20) == 'a') ||
         (text.size() == 2 && (text[0] | 0x20) == 'a' && (text[1] | 0x20) == 'n');
}

}  // namespace

std::vector<MatchedMark> MatchMarks(const ReportInput& input, const ReportingChooser& chooser) {
  const std::vector<Mark> marks = MarksInTextOrder(input);
  const auto& answers = chooser.answers();
  // Answered once per word, the answers go with the marking calls, one call per word;
  // answered per occurrence, they go with the marks in text order.
  const bool per_word = !answers.empty() && answers.front().start == kUnknownStart;
  std::vector<uint32_t> order(answers.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!per_word) {
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return answers[a].start < answers[b].start; });
  }
  if (per_word && answers.size() != input.mark_ends.size()) {
    throw std::logic_error("the report's notes do not match the run's marks");
  }
  std::vector<MatchedMark> matched;
  matched.reserve(marks.size());
  int64_t longer = 0;  // how much longer the output is than the text before the mark
  size_t next = 0;     // per occurrence: the first answer in `order` not yet passed
  for (size_t k = 0; k < marks.size(); ++k) {
    const Mark& mark = marks[k];
    const size_t start = static_cast<size_t>(static_cast<int64_t>(mark.start) - longer);
    // The fit's ordered share keeps some of the occurrences answered: the others are
    // passed over.
    while (!per_word && next < order.size() && answers[order[next]].start < start) ++next;
    const bool answered = per_word || (next < order.size() && answers[order[next]].start == start);
    // An "a" or "an" changed before a replacement is marked with it, but is no occurrence
    // the run answered: its other form stood in the text before that word.
    const std::string_view shown = input.output.substr(mark.start, mark.length);
    if (k + 1 < marks.size() && marks[k + 1].call == mark.call && IsArticleForm(shown) &&
        (per_word || !answered)) {
      const size_t stood = shown.size() == 1 ? 2 : 1;
      const size_t word = WordAfterArticle(input.text, start + stood);
      const ArticleAt at = ArticleBefore(input.text, word);
      if (at.start == start && at.length == stood) {
        longer += static_cast<int64_t>(mark.length) - static_cast<int64_t>(stood);
        // Its doubt is its word's, which the next mark gives.
        matched.push_back(
            MatchedMark{mark.start, mark.length, start, stood, MatchedMark::kArticle, false});
        continue;
      }
    }
    if (!answered) throw std::logic_error("the report's notes do not match the run's marks");
    const uint32_t a = per_word ? mark.call : order[next++];
    const ReportingChooser::Answer& answer = answers[a];
    longer += static_cast<int64_t>(mark.length) - static_cast<int64_t>(answer.length);
    const bool doubtful = chooser.Doubtful(answer);
    if (!matched.empty() && matched.back().answer == MatchedMark::kArticle) {
      matched.back().doubtful = doubtful;
    }
    matched.push_back(MatchedMark{mark.start, mark.length, start, answer.length, a, doubtful});
  }
  return matched;
}

std::vector<size_t> DoubtfulMarks(const ReportInput& input, const ReportingChooser& chooser) {
  std::vector<size_t> starts;
  if (!chooser.measures_chance()) return starts;
  for (const MatchedMark& m : MatchMarks(input, chooser)) {
    if (m.doubtful) starts.push_back(m.start);
  }
  return starts;
}

bool WriteReport(std::FILE* out, const ReportInput& input, const ReportingChooser& chooser) {
  const std::vector<MatchedMark> marks = MatchMarks(input, chooser);
  const auto& answers = chooser.answers();
  LineEndCounter line_ends(input.output);
  // The colour codes written before the mark at hand: ESC[34m or ESC[34;4m before each
  // mark, ESC[0m after.
  size_t codes = 0;
  auto offset_of = [&](const MatchedMark& m) {
    const size_t opening = m.doubtful ? kBlueUnderlined.size() : kBlue.size();
    const size_t offset = m.start - line_ends.Before(m.start) + (input.color ? codes + opening : 0);
    codes += opening + kReset.size();
    return offset;
  };
  // The article changed before the next replacement, which its record carries.
  nlohmann::ordered_json article;
  for (const MatchedMark& m : marks) {
    if (m.answer == MatchedMark::kArticle) {
      article = nlohmann::ordered_json::object();
      article["offset"] = offset_of(m);
      article["length"] = m.length;
      article["original"] = input.text.substr(m.text_start, m.text_length);
      article["replacement"] = input.output.substr(m.start, m.length);
      continue;
    }
    const ReportingChooser::Answer& answer = answers[m.answer];
    const std::string_view original = input.text.substr(m.text_start, m.text_length);
    nlohmann::ordered_json line;
    line["input"] = input.name;
    line["offset"] = offset_of(m);
    line["length"] = m.length;
    line["original"] = original;
    line["replacement"] = input.output.substr(m.start, m.length);
    nlohmann::ordered_json alternatives = nlohmann::ordered_json::array();
    for (const ReportingChooser::Drawn& d : chooser.drawn(answer)) {
      nlohmann::ordered_json alternative;
      alternative["word"] = MatchCase(original, chooser.alternative(answer.word, d.alternative));
      if (chooser.has_chances()) alternative["chance"] = Rounded(d.chance);
      alternatives.push_back(std::move(alternative));
    }
    line["alternatives"] = std::move(alternatives);
    if (chooser.measures_chance()) line["doubtful"] = m.doubtful;
    if (!article.is_null()) {
      line["article"] = std::move(article);
      article = nullptr;
    }
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
  }
  return true;
}

}  // namespace sorvanel::cli
