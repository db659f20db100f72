// Status drawing on a terminal and rendering of the rewritten text for stdout.
#include "cli/cli_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "cli/interrupt.h"
#include "rewrite/run.h"
#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

// Calls visit(word) for every line of an exclusion file, as ExclusionLines gives them.
template <typename Visit>
void ForEachExclusionWord(std::string_view bytes, Visit&& visit) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  ForEachLine(bytes, [&](size_t start, size_t length) {
    visit(ExclusionWord(bytes.substr(start, length)));
  });
}

}  // namespace

std::vector<std::string> ExclusionLines(std::string_view bytes) {
  std::vector<std::string> lines;
  // One line at least for every LF: a long list is not moved as it grows.
  lines.reserve(CharCount(bytes, '\n') + 1);
  ForEachExclusionWord(bytes, [&](std::string_view word) { lines.emplace_back(word); });
  return lines;
}

void ExclusionSet::Take(std::string bytes) {
  bytes_ = std::move(bytes);
  given_ = true;
}

void ExclusionSet::Start() {
  if (!given_ || started_) return;
  started_ = true;
  try {
    building_ = std::async(std::launch::async, [this] { Fill(); });
  } catch (...) {
    // No thread (or no room for one): Get builds the set in place.
  }
}

void ExclusionSet::Fill() {
  // The lines are cut from the file's bytes straight into the set: no string of each.
  set_.Clear(CharCount(bytes_, '\n') + 1, bytes_.size());
  ForEachExclusionWord(bytes_, [&](std::string_view word) { set_.Insert(word); });
  std::string().swap(bytes_);
}

const FoldedWordSet* ExclusionSet::Get() {
  if (failed_) throw std::bad_alloc();
  if (!given_) return nullptr;
  if (!built_) {
    Start();
    try {
      if (building_.valid()) {
        building_.get();
      } else {
        Fill();
      }
    } catch (...) {
      failed_ = true;
      throw;
    }
    built_ = true;
  }
  return &set_;
}

CliHost::CliHost(const CliSettings& settings, std::string input, std::FILE* out)
    : settings_(settings), out_(out), input_(std::move(input)), input_empty_(input_.empty()) {}

CliHost::~CliHost() {
  if (status_drawn_) {
    DrawStatus(true);
    std::fputc('\n', status_stream());
  }
}

std::FILE* CliHost::status_stream() const {
  return settings_.status_stream != nullptr ? settings_.status_stream : stderr;
}

bool CliHost::cancelled() { return Interrupted(); }

void CliHost::set_status(const StatusMessage& message) {
  status_ = message;
  has_status_ = true;
  DrawStatus(false);
}

void CliHost::set_progress(int position) {
  if (position == progress_) return;
  progress_moved_ = true;
  progress_ = position;
  // A long phase reports only its progress: redraw for it too, as often as the throttle
  // lets through, once there is a status to go with it.
  if (has_status_) DrawStatus(false);
}

void CliHost::ClearStatusLine() {
  if (!status_drawn_) return;
  std::fputs("\r\x1b[K", status_stream());
  std::fflush(status_stream());
  status_drawn_ = false;
}

void CliHost::DrawStatus(bool force) {
  if (!settings_.show_status) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && status_drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  std::string line = "\r" + settings_.status_prefix;
  if (progress_moved_) {
    constexpr int kWidth = 20;
    const int filled = std::clamp(progress_, 0, 100) * kWidth / 100;
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kWidth - filled), ' ');
    line += "] ";
    line += std::to_string(progress_);
    line += "% ";
  }
  if (has_status_) line += StatusText(status_, settings_.language);
  line += "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), status_stream());
  std::fflush(status_stream());
  status_drawn_ = true;
}

void CliHost::clear_output() {
  output_.clear();
  spans_.clear();
  mark_ends_.clear();
  has_output_ = false;
}

void CliHost::WriteOut(std::string_view text) {
  if (settings_.status_on_output_terminal) ClearStatusLine();
  constexpr size_t kChunk = 1 << 16;
  std::string chunk;
  chunk.reserve(2 * kChunk);
  auto flush = [&] {
    if (write_error_ == 0 && std::fwrite(chunk.data(), 1, chunk.size(), out_) != chunk.size()) {
      write_error_ = errno;
    }
    chunk.clear();
  };
  size_t from = 0;
  while (from < text.size() && write_error_ == 0) {
    // Up to the next CR of a CR LF, then its LF alone.
    const size_t to = std::min(text.size(), from + kChunk);
    const void* cr = std::memchr(text.data() + from, '\r', to - from);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : to;
    chunk.append(text, from, end - from);
    from = end;
    if (cr) {
      const bool crlf = end + 1 < text.size() && text[end + 1] == '\n';
      if (!crlf) chunk += '\r';
      from = end + 1;
    }
    if (chunk.size() >= kChunk) flush();
  }
  flush();
}

void CliHost::show_output(std::string_view text) {
  if (!settings_.color && !settings_.keep_marks && out_ != nullptr) {
    // Without colour no span is needed: the text goes out at once with LF line ends, and no
    // copy of it is kept.
    WriteOut(text);
  } else if (settings_.color || settings_.keep_marks) {
    output_.assign(text);
  } else {
    // Without colour or report no span is needed: keep the text with LF line ends straight
    // away.
    output_.clear();
    output_.reserve(text.size());
    size_t from = 0;
    for (;;) {
      const size_t crlf = text.find("\r\n", from);
      if (crlf == std::string_view::npos) break;
      output_.append(text, from, crlf - from);
      output_ += '\n';
      from = crlf + 2;
    }
    output_.append(text, from, std::string_view::npos);
  }
  has_output_ = true;
  // The run's last status comes right after the output; show it whatever the throttle.
  last_draw_ = {};
}

void CliHost::mark_spans(std::span<const Span> spans) {
  if (!settings_.color && !settings_.keep_marks) return;
  spans_.insert(spans_.end(), spans.begin(), spans.end());
  if (settings_.keep_marks) mark_ends_.push_back(spans_.size());
}

std::string CliHost::TakeOutput(std::span<const size_t> doubtful) {
  has_output_ = false;
  if (!settings_.color && !settings_.keep_marks) return std::move(output_);
  // Kept for the report without colour, the text only loses its CR bytes.
  std::vector<Span> spans = std::move(spans_);
  if (!settings_.color) spans.clear();
  std::vector<size_t>().swap(mark_ends_);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::string out;
  out.reserve(output_.size() + spans.size() * (kBlue.size() + kReset.size()) +
              doubtful.size() * (kBlueUnderlined.size() - kBlue.size()));
  size_t next_span = 0;
  size_t next_doubtful = 0;
  size_t i = 0;
  while (i < output_.size()) {
    if (next_span < spans.size() && spans[next_span].start == i) {
      const Span& s = spans[next_span++];
      while (next_doubtful < doubtful.size() && doubtful[next_doubtful] < s.start) ++next_doubtful;
      const bool doubted = next_doubtful < doubtful.size() && doubtful[next_doubtful] == s.start;
      out += doubted ? kBlueUnderlined : kBlue;
      out.append(output_, s.start, s.length);
      out += kReset;
      i = s.start + s.length;
      continue;
    }
    const char c = output_[i];
    if (c == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n') {
      out += '\n';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  std::string().swap(output_);
  return out;
}

}  // namespace sorvanel::cli
