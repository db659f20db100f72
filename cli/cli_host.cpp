// Status drawing on a terminal and rendering of the rewritten text for stdout.
#include "cli/cli_host.h"

#include <algorithm>
#include <csignal>

#include "thesaurus/text.h"

namespace sorvanel::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

}  // namespace

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

bool Interrupted() { return g_interrupted != 0; }

CliHost::CliHost(const CliSettings& settings, std::string input)
    : settings_(settings), input_(std::move(input)), input_empty_(input_.empty()) {}

CliHost::~CliHost() {
  if (status_drawn_) {
    DrawStatus(true);
    std::fputc('\n', stderr);
  }
}

std::vector<std::string> CliHost::working_lines() {
  std::vector<std::string> lines;
  ForEachLine(input_, [&](size_t start, size_t length) { lines.emplace_back(input_, start, length); });
  std::string().swap(input_);  // the run has its own copy now
  return lines;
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
