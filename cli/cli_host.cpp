// Status drawing on a terminal and rendering of the rewritten text for stdout.
#include "cli/cli_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

}  // namespace

std::vector<std::string> ExclusionLines(std::string_view bytes) {
  std::vector<std::string> lines;
  ForEachLine(bytes, [&](size_t start, size_t length) { lines.emplace_back(bytes.substr(start, length)); });
  return lines;
}

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

void WorkingTextBuilder::Reserve(size_t bytes) { text_.reserve(bytes + bytes / 32 + 2); }

void WorkingTextBuilder::Append(const char* data, size_t size) {
  const char* const end = data + size;
  lf_ = nullptr;
  while (data < end) {
    if (after_cr_) {
      after_cr_ = false;
      if (*data == '\n') {  // the LF of a CR LF that a read cut in two
        ++data;
        continue;
      }
    }
    // The run up to the next CR or LF as it is, then the break as CR LF. The next LF is
    // searched for once per stretch up to it; a CR only up to that LF.
    if (lf_ == nullptr || lf_ < data) {
      const void* lf = std::memchr(data, '\n', static_cast<size_t>(end - data));
      lf_ = lf ? static_cast<const char*>(lf) : end;
    }
    const void* cr = std::memchr(data, '\r', static_cast<size_t>(lf_ - data));
    const char* p = cr ? static_cast<const char*>(cr) : lf_;
    text_.append(data, static_cast<size_t>(p - data));
    if (p == end) break;
    text_ += "\r\n";
    if (*p == '\r') {
      if (p + 1 < end) {
        data = p + (p[1] == '\n' ? 2 : 1);
      } else {
        after_cr_ = true;
        data = end;
      }
    } else {
      data = p + 1;
    }
  }
}

std::string WorkingTextBuilder::Finish() {
  // A last line without its break gets one; a break at the very end adds no line.
  if (!text_.empty() && !text_.ends_with("\r\n")) text_ += "\r\n";
  after_cr_ = false;
  return std::move(text_);
}

CliHost::CliHost(const CliSettings& settings, std::string input, std::FILE* out)
    : settings_(settings), out_(out), input_(std::move(input)), input_empty_(input_.empty()) {}

CliHost::~CliHost() {
  if (status_drawn_) {
    DrawStatus(true);
    std::fputc('\n', stderr);
  }
}

bool CliHost::cancelled() { return g_interrupted != 0; }

void CliHost::set_status(std::string_view text) {
  status_.assign(text);
  DrawStatus(false);
}

void CliHost::set_progress(int position) {
  if (position != progress_) progress_moved_ = true;
  progress_ = position;
}

void CliHost::DrawStatus(bool force) {
  if (!settings_.show_status) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && status_drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  std::string line = "\r";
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
  line += status_;
  line += "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  status_drawn_ = true;
}

void CliHost::clear_output() {
  output_.clear();
  spans_.clear();
  has_output_ = false;
}

void CliHost::show_output(std::string_view text) {
  if (!settings_.color && out_ != nullptr) {
    // Without colour no span is needed: the text goes out at once with LF line ends, and no
    // copy of it is kept.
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
    has_output_ = true;
    last_draw_ = {};
    return;
  }
  // Without colour no span is needed: keep the text with LF line ends straight away.
  if (settings_.color) {
    output_.assign(text);
  } else {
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
  if (settings_.color) spans_.insert(spans_.end(), spans.begin(), spans.end());
}

std::string CliHost::TakeOutput() {
  has_output_ = false;
  if (!settings_.color) return std::move(output_);
  std::vector<Span> spans = std::move(spans_);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  constexpr std::string_view kBlue = "\x1b[34m";
  constexpr std::string_view kReset = "\x1b[0m";
  std::string out;
  out.reserve(output_.size() + spans.size() * (kBlue.size() + kReset.size()));
  size_t next_span = 0;
  size_t i = 0;
  while (i < output_.size()) {
    if (next_span < spans.size() && spans[next_span].start == i) {
      const Span& s = spans[next_span++];
      out += kBlue;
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
