// The command line's colour output and report over a real run, with a chooser whose chances
// are set by the test: which replacements are underlined as doubtful, the "a" or "an" that
// goes with its word, and the report's "doubtful" and offsets beside the written output.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/report.h"
#include "fit/doubt.h"
#include "rewrite/chooser.h"
#include "rewrite/random.h"
#include "rewrite/run.h"
#include "support/recording_host.h"

namespace sorvanel::cli {
namespace {

using sorvanel::testing::TempDir;

// A chooser whose chance for an occurrence is set by the word as the text writes it; a word
// it has no chance for stays. It always answers the first alternative.
class ScriptedChooser : public AlternativeChooser {
 public:
  ScriptedChooser(std::map<std::string, float> chances, bool measures)
      : chances_(std::move(chances)), measures_(measures) {}

  void BeginWord(std::string_view, std::string_view, std::span<const std::string_view>,
                 const ThesaurusStore&) override {}
  uint32_t Choose(std::string_view text, size_t start, size_t length) override {
    const auto it = chances_.find(std::string(text.substr(start, length)));
    last_chance_ = it == chances_.end() ? 0 : it->second;
    return it == chances_.end() ? kKeep : 0;
  }
  void LastDraw(std::vector<WeightedAlternative>& out) const override {
    out.assign(1, WeightedAlternative{0, 1});
  }
  bool MeasuresChance() const override { return measures_; }
  float LastChance() const override { return measures_ ? last_chance_ : 0; }

 private:
  std::map<std::string, float> chances_;
  bool measures_;
  float last_chance_ = 0;
};

struct Written {
  std::string output;
  std::vector<nlohmann::ordered_json> records;
};

// Runs `text` as sorvanel-cli does with colour and a report, and gives what goes to stdout
// and the report's records.
Written RunCli(const TempDir& dir, const std::string& text, ScriptedChooser& inner, int share) {
  ThesaurusState state;
  FixedSeedSource seeds(1);
  ReportingChooser reporting(inner, nullptr);
  RunEnvironment env{state, dir.str(), seeds, &reporting};
  CliSettings settings;
  settings.share = share;
  settings.color = true;
  settings.keep_marks = true;
  CliHost host(settings, text);
  EXPECT_EQ(Button4Click(host, env).outcome, StartOutcome::kCompleted);
  const ReportInput input{"<stdin>",        text, host.output_text(), host.spans(),
                          host.mark_ends(), true};
  std::FILE* report = std::tmpfile();
  EXPECT_TRUE(WriteReport(report, input, reporting));
  const std::vector<size_t> doubtful = DoubtfulMarks(input, reporting);
  Written out;
  out.output = host.TakeOutput(doubtful);
  std::rewind(report);
  std::string lines;
  for (int c; (c = std::fgetc(report)) != EOF;) lines += static_cast<char>(c);
  std::fclose(report);
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    out.records.push_back(nlohmann::ordered_json::parse(line));
  return out;
}

TEST(CliReportTest, DoubtfulReplacementsAreUnderlinedWithTheirArticleAndReportedSo) {
  TempDir dir;
  dir.Write("tbs_best.txt",
            "\"writer\":\"author\",\n\"cat\":\"feline\",\n\"big\":\"large\",\n"
            "\"house\":\"home\",\n");
  const std::string text = "A writer saw a cat and a big house.";
  // Right at the bar a replacement is sure; just under it, doubtful.
  const std::map<std::string, float> chances = {{"writer", 0.3f},
                                                {"cat", 0.9f},
                                                {"big", fit::kDoubtfulBelow},
                                                {"house", fit::kDoubtfulBelow - 0.001f}};
  const std::string u = "\x1b[34;4m";
  const std::string b = "\x1b[34m";
  const std::string e = "\x1b[0m";
  const struct {
    bool measures;
    int share;
    std::string output;
  } cases[] = {
      {true, 4,
       u + "An" + e + " " + u + "author" + e + " saw a " + b + "feline" + e + " and a " + b +
           "large" + e + " " + u + "home" + e + ".\n"},
      // 80% of four keeps the three likeliest: the doubtful "writer" is passed over.
      {true, 3,
       "A writer saw a " + b + "feline" + e + " and a " + b + "large" + e + " " + u + "home" + e +
           ".\n"},
      // A chooser that measures no chance doubts nothing.
      {false, 4,
       b + "An" + e + " " + b + "author" + e + " saw a " + b + "feline" + e + " and a " + b +
           "large" + e + " " + b + "home" + e + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    ScriptedChooser inner(chances, c.measures);
    const Written w = RunCli(dir, text, inner, c.share);
    EXPECT_EQ(w.output, c.output);
    ASSERT_FALSE(w.records.empty());
    for (const nlohmann::ordered_json& record : w.records) {
      SCOPED_TRACE(record.dump());
      const std::string original = record["original"];
      EXPECT_EQ(record.contains("doubtful"), c.measures);
      const bool doubtful = record.value("doubtful", false);
      if (c.measures) {
        EXPECT_EQ(doubtful, fit::Doubtful(chances.at(original)));
      }
      // Each offset points past its own opening code, the article's too.
      const std::string opening = doubtful ? u : b;
      auto points = [&](const nlohmann::ordered_json& at) {
        const size_t offset = at["offset"];
        EXPECT_EQ(w.output.substr(offset - opening.size(), opening.size()), opening);
        EXPECT_EQ(w.output.substr(offset, at["length"]), std::string(at["replacement"]));
      };
      points(record);
      if (record.contains("article")) points(record["article"]);
      // The key comes after the alternatives, before the article.
      if (c.measures) {
        const std::string line = record.dump();
        EXPECT_LT(line.find("\"alternatives\""), line.find("\"doubtful\""));
        EXPECT_LT(line.find("\"doubtful\""), line.find("\"article\""));
      }
    }
  }
}

}  // namespace
}  // namespace sorvanel::cli
