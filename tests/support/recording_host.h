// A RunHost for tests: holds the inputs as plain values and records every report, so that a
// test reads as a story of what the run did. Hooks let a test act at a pump or an input read.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rewrite/host.h"
#include "rewrite/run.h"
#include "thesaurus/text.h"

namespace sorvanel::testing {

class RecordingHost : public RunHost {
 public:
  // Inputs.
  std::string input;  // handed over as the working text
  int share = 4;
  int thesaurus = 2;
  bool first_only = false;
  std::vector<std::string> exclusions;
  bool text_fixed = false;  // the text may be scanned while the thesaurus loads
  bool spans_wanted = true;

  // Hooks.
  std::function<void(int pump_index)> on_pump;
  std::function<void(int read_index)> on_thesaurus_choice;
  int cancel_at_pump = -1;  // cancelled() says yes after this pump

  // Records.
  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::vector<bool> start_enabled;
  int pumps = 0;
  int clears = 0;
  int repaints = 0;
  int thesaurus_reads = 0;
  int switch_reads = 0;
  int exclusion_reads = 0;
  bool has_output = false;
  std::string output;
  std::vector<std::vector<Span>> marks;

  bool input_is_empty() override { return input.empty(); }
  int share_choice() override { return share; }
  int thesaurus_choice() override {
    if (on_thesaurus_choice) on_thesaurus_choice(thesaurus_reads);
    ++thesaurus_reads;
    return thesaurus;
  }
  std::string working_text() override { return input; }
  bool text_fixed_during_run() override { return text_fixed; }
  bool wants_spans() override { return spans_wanted; }
  bool first_occurrence_only() override {
    ++switch_reads;
    return first_only;
  }
  // A list changed since the last read is handed out anew, as the window's host does.
  const std::vector<std::string>& exclusion_lines() override {
    ++exclusion_reads;
    if (served_exclusions_ != exclusions) {
      served_exclusions_ = std::vector<std::string>(exclusions.begin(), exclusions.end());
    }
    return served_exclusions_;
  }
  // Each status as the Chinese window shows it.
  void set_status(const StatusMessage& message) override {
    statuses.push_back(ChineseStatusText(message));
  }
  void set_progress(int position) override { progress.push_back(position); }
  void pump() override {
    if (on_pump) on_pump(pumps);
    ++pumps;
  }
  bool cancelled() override { return cancel_at_pump >= 0 && pumps > cancel_at_pump; }
  void set_start_enabled(bool enabled) override { start_enabled.push_back(enabled); }
  void repaint_status() override { ++repaints; }
  void clear_output() override { ++clears; }
  void show_output(std::string_view text) override {
    has_output = true;
    output.assign(text);
  }
  void mark_spans(std::span<const Span> spans) override {
    marks.emplace_back(spans.begin(), spans.end());
  }

  // The output with LF line ends, every replacement in [brackets].
  std::string Marked() const {
    std::vector<Span> all;
    for (const auto& m : marks) all.insert(all.end(), m.begin(), m.end());
    std::sort(all.begin(), all.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    std::string out;
    size_t at = 0;
    for (const Span& s : all) {
      out.append(output, at, s.start - at);
      out += '[';
      out.append(output, s.start, s.length);
      out += ']';
      at = s.start + s.length;
    }
    out.append(output, at, std::string::npos);
    std::string lf;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
      lf += out[i];
    }
    return lf;
  }

 private:
  std::vector<std::string> served_exclusions_;
};

// A file that a reader must refuse: its name in a TempDir, its bytes, and a piece of the
// reason the refusal is to give.
struct BadFile {
  std::string name;
  std::string bytes;
  std::string reason;
};

// A temporary folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("sorvanel-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace sorvanel::testing
