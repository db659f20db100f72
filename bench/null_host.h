// A run host for the benchmarks: the whole share unless told otherwise, the Best thesaurus,
// one text handed over once, a fixed exclusion list, and reports that cost nothing but a
// count of the marked spans.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/host.h"
#include "thesaurus/status.h"

namespace sorvanel {

class NullHost : public RunHost {
 public:
  explicit NullHost(std::string text, std::vector<std::string> exclusions = {})
      : text_(std::move(text)), exclusions_(std::move(exclusions)) {}
  bool input_is_empty() override { return false; }
  int share_choice() override { return share; }
  int thesaurus_choice() override { return 2; }
  std::string working_text() override { return std::move(text_); }
  bool first_occurrence_only() override { return false; }
  const std::vector<std::string>& exclusion_lines() override { return exclusions_; }
  void set_status(const StatusMessage&) override {}
  void set_progress(int) override {}
  void pump() override {}
  bool cancelled() override { return false; }
  void set_start_enabled(bool) override {}
  void clear_output() override {}
  void show_output(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void mark_spans(std::span<const Span> spans) override { marked_ += spans.size(); }
  size_t marked_ = 0;
  int share = 4;

 private:
  std::string text_;
  std::vector<std::string> exclusions_;
};

}  // namespace sorvanel
