// The encoder's forward pass held against transformers' outputs (tests/data/reader/encoder_*.json,
// written by tools/reader-fixtures/encoder_fixture.py), for every model in the Hugging Face
// cache: the tiny test model always, DistilBERT and bert-base when a user's tools have
// fetched them.
#include "reader/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvanel::reader {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 1e-3;

// The snapshot folder of `repo` in the standard Hugging Face cache, without the network.
std::optional<fs::path> CachedSnapshot(const std::string& repo) {
  fs::path cache;
  if (const char* hub = std::getenv("HF_HUB_CACHE"); hub && *hub) {
    cache = hub;
  } else if (const char* home = std::getenv("HF_HOME"); home && *home) {
    cache = fs::path(home) / "hub";
  } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    cache = fs::path(xdg) / "huggingface" / "hub";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    cache = fs::path(user) / ".cache" / "huggingface" / "hub";
  } else {
    return std::nullopt;
  }
  const std::string folder =
      "models--" + repo.substr(0, repo.find('/')) + "--" + repo.substr(repo.find('/') + 1);
  std::ifstream ref(cache / folder / "refs" / "main");
  std::string commit;
  if (!(ref >> commit)) return std::nullopt;
  const fs::path snapshot = cache / folder / "snapshots" / commit;
  for (const char* file : {"config.json", "model.safetensors"}) {
    if (!fs::exists(snapshot / file)) return std::nullopt;
  }
  return snapshot;
}

nlohmann::json ReadFixture(const std::string& file) {
  std::ifstream in(fs::path(SORVANEL_TEST_DATA) / "reader" / file);
  return nlohmann::json::parse(in);
}

struct ModelCase {
  const char* repo;
  const char* fixture;
};

const ModelCase kModels[] = {
    {"google/bert_uncased_L-2_H-128_A-2", "encoder_bert_uncased_L-2_H-128_A-2.json"},
    {"distilbert/distilbert-base-uncased", "encoder_distilbert-base-uncased.json"},
    {"google-bert/bert-base-uncased", "encoder_bert-base-uncased.json"},
};

class EncoderReference : public testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    const std::optional<fs::path> folder = CachedSnapshot(GetParam().repo);
    if (!folder) {
      GTEST_SKIP() << GetParam().repo
                   << " is not in the Hugging Face cache; fetch it with "
                      "huggingface_hub.snapshot_download(\""
                   << GetParam().repo << "\")";
    }
    encoder_ = Encoder::Load(*folder, 2);
    fixture_ = ReadFixture(GetParam().fixture);
    for (const auto& sentence : fixture_["sentences"]) {
      EncoderInput input;
      input.ids = sentence["ids"].get<std::vector<int32_t>>();
      for (const auto& output : sentence["outputs"]) {
        input.positions.push_back(output["position"].get<int32_t>());
      }
      inputs_.push_back(std::move(input));
    }
  }

  // Every output of `out` (for inputs_ in order) against the reference.
  void ExpectMatchesReference(const std::vector<std::vector<PositionOutput>>& out) const {
    const auto fixed_ids = fixture_["fixed_ids"].get<std::vector<int>>();
    const size_t H = encoder_->config().hidden_size;
    const double sum_tolerance = kTolerance * std::sqrt(static_cast<double>(H));
    ASSERT_EQ(out.size(), inputs_.size());
    for (size_t s = 0; s < inputs_.size(); ++s) {
      const auto& sentence = fixture_["sentences"][s];
      ASSERT_EQ(out[s].size(), sentence["outputs"].size());
      for (size_t j = 0; j < out[s].size(); ++j) {
        const auto& want = sentence["outputs"][j];
        const PositionOutput& got = out[s][j];
        SCOPED_TRACE("sentence " + std::to_string(s) + " \"" +
                     sentence["text"].get<std::string>() + "\" position " +
                     std::to_string(want["position"].get<int>()));
        ASSERT_EQ(got.hidden.size(), H);
        ASSERT_EQ(got.log_probs.size(), static_cast<size_t>(encoder_->config().vocab_size));
        const auto hidden16 = want["hidden16"].get<std::vector<double>>();
        for (size_t c = 0; c < hidden16.size(); ++c) {
          EXPECT_NEAR(got.hidden[c], hidden16[c], kTolerance) << "hidden value " << c;
        }
        double sum = 0, abs_sum = 0;
        for (float h : got.hidden) {
          sum += h;
          abs_sum += std::abs(h);
        }
        EXPECT_NEAR(sum, want["hidden_sum"].get<double>(), sum_tolerance);
        EXPECT_NEAR(abs_sum, want["hidden_abs_sum"].get<double>(), sum_tolerance);
        const auto top_ids = want["top_ids"].get<std::vector<int>>();
        const auto top_log_probs = want["top_log_probs"].get<std::vector<double>>();
        for (size_t r = 0; r < top_ids.size(); ++r) {
          EXPECT_NEAR(got.log_probs[top_ids[r]], top_log_probs[r], kTolerance)
              << "top " << r << ", id " << top_ids[r];
        }
        EXPECT_NEAR(*std::max_element(got.log_probs.begin(), got.log_probs.end()),
                    top_log_probs[0], kTolerance);
        const auto fixed = want["fixed_log_probs"].get<std::vector<double>>();
        for (size_t f = 0; f < fixed_ids.size(); ++f) {
          EXPECT_NEAR(got.log_probs[fixed_ids[f]], fixed[f], kTolerance) << "id " << fixed_ids[f];
        }
      }
    }
    for (const auto& whole : fixture_["whole_hidden"]) {
      const size_t s = whole["sentence"].get<size_t>();
      const int position = whole["position"].get<int>();
      const auto& positions = inputs_[s].positions;
      const size_t j = std::find(positions.begin(), positions.end(), position) - positions.begin();
      ASSERT_LT(j, positions.size());
      const auto hidden = whole["hidden"].get<std::vector<double>>();
      ASSERT_EQ(hidden.size(), H);
      for (size_t c = 0; c < H; ++c) {
        ASSERT_NEAR(out[s][j].hidden[c], hidden[c], kTolerance)
            << "sentence " << s << " position " << position << " hidden value " << c;
      }
    }
  }

  std::unique_ptr<Encoder> encoder_;
  nlohmann::json fixture_;
  std::vector<EncoderInput> inputs_;
};

TEST_P(EncoderReference, OneSentenceAtATimeMatchesTransformers) {
  std::vector<std::vector<PositionOutput>> out;
  for (const EncoderInput& input : inputs_) {
    std::vector<std::vector<PositionOutput>> one;
    encoder_->Run({&input, 1}, one);
    out.push_back(std::move(one.at(0)));
  }
  ExpectMatchesReference(out);
}

// The 50 sentences (4 to 136 tokens) packed in one batch: no sentence sees another's tokens.
TEST_P(EncoderReference, PackedBatchMatchesTransformers) {
  std::vector<std::vector<PositionOutput>> out;
  encoder_->Run(inputs_, out);
  ExpectMatchesReference(out);
}

// Packing, batch order and the thread count change nothing beyond rounding: batches of
// several sizes in reverse order on one thread give what one sentence at a time gives on two.
TEST_P(EncoderReference, BatchesEqualOneByOne) {
  const std::unique_ptr<Encoder> one_thread =
      Encoder::Load(*CachedSnapshot(GetParam().repo), 1);
  std::vector<EncoderInput> reversed(inputs_.rbegin(), inputs_.rend());
  std::vector<std::vector<PositionOutput>> alone(reversed.size());
  for (size_t i = 0; i < reversed.size(); ++i) {
    std::vector<std::vector<PositionOutput>> one;
    encoder_->Run({&reversed[i], 1}, one);
    alone[i] = std::move(one.at(0));
  }
  for (size_t batch_size : {size_t{2}, size_t{7}, reversed.size()}) {
    SCOPED_TRACE("batches of " + std::to_string(batch_size));
    for (size_t first = 0; first < reversed.size(); first += batch_size) {
      const size_t count = std::min(batch_size, reversed.size() - first);
      std::vector<std::vector<PositionOutput>> batch_out;
      one_thread->Run({reversed.data() + first, count}, batch_out);
      ASSERT_EQ(batch_out.size(), count);
      for (size_t i = 0; i < count; ++i) {
        const std::vector<PositionOutput>& want = alone[first + i];
        ASSERT_EQ(batch_out[i].size(), want.size());
        for (size_t j = 0; j < want.size(); ++j) {
          const PositionOutput& a = want[j];
          const PositionOutput& b = batch_out[i][j];
          for (size_t c = 0; c < a.hidden.size(); ++c) {
            ASSERT_NEAR(a.hidden[c], b.hidden[c], 1e-4) << "input " << first + i;
          }
          for (size_t v = 0; v < a.log_probs.size(); ++v) {
            ASSERT_NEAR(a.log_probs[v], b.log_probs[v], 1e-4) << "input " << first + i;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EncoderReference, testing::ValuesIn(kModels),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.fixture;
                           name = name.substr(8, name.size() - 8 - 5);  // encoder_<...>.json
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

class EncoderTiny : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> folder = CachedSnapshot(kModels[0].repo);
    if (!folder) GTEST_SKIP() << kModels[0].repo << " is not in the Hugging Face cache";
    encoder_ = Encoder::Load(*folder, 1);
  }
  std::unique_ptr<Encoder> encoder_;
};

// A bad input is refused before any work, whichever input of the batch it is, and out is
// left as it was.
TEST_F(EncoderTiny, RefusesBadInputs) {
  const ModelConfig& config = encoder_->config();
  const EncoderInput good{{101, 7592, 102}, {1}};
  std::vector<int32_t> too_long(config.max_positions + 1, 1000);
  too_long.front() = 101;
  too_long.back() = 102;
  const struct {
    const char* what;
    EncoderInput input;
  } cases[] = {
      {"no tokens", {{}, {}}},
      {"over max_positions", {too_long, {1}}},
      {"negative id", {{101, -1, 102}, {1}}},
      {"id = vocab_size", {{101, config.vocab_size, 102}, {1}}},
      {"negative position", {{101, 7592, 102}, {-1}}},
      {"position = length", {{101, 7592, 102}, {3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<PositionOutput>> out(1);
    const std::vector<EncoderInput> batch = {good, c.input};
    EXPECT_THROW(encoder_->Run(batch, out), std::invalid_argument);
    EXPECT_EQ(out.size(), 1u);
  }
  // The longest input the model takes is read.
  std::vector<int32_t> longest(config.max_positions, 1000);
  std::vector<std::vector<PositionOutput>> out;
  encoder_->Run(std::vector<EncoderInput>{{longest, {0, config.max_positions - 1}}}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 2u);
}

TEST_F(EncoderTiny, EmptyBatchAndNoPositionsGiveNoOutputs) {
  std::vector<std::vector<PositionOutput>> out(3);
  encoder_->Run({}, out);
  EXPECT_TRUE(out.empty());
  encoder_->Run(std::vector<EncoderInput>{{{101, 7592, 102}, {}}}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].empty());
}

TEST_F(EncoderTiny, WordEmbeddingIsTheRowOfTheId) {
  const int H = encoder_->config().hidden_size;
  EXPECT_EQ(encoder_->WordEmbedding(0).size(), static_cast<size_t>(H));
  EXPECT_EQ(encoder_->WordEmbedding(1).data(), encoder_->WordEmbedding(0).data() + H);
  const int V = encoder_->config().vocab_size;
  for (int32_t id : {-1, V}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(encoder_->WordEmbedding(id), std::out_of_range);
  }
}

}  // namespace
}  // namespace sorvanel::reader
