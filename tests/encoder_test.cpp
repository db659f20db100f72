// The encoder's forward pass held against transformers' outputs (tests/data/reader/encoder_*.json,
// written by tools/reader-fixtures/encoder_fixture.py), for every model in the Hugging Face
// cache: the tiny test model always, DistilBERT and bert-base when a user's tools have
// fetched them.
#include "reader/encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reader/safetensors.h"
#include "support/hub_cache.h"

namespace sorvanel::reader {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 1e-3;

std::optional<fs::path> CachedSnapshot(const std::string& repo) {
  return sorvanel::testing::CachedSnapshot(repo, "model.safetensors");
}

nlohmann::json ReadFixture(const std::string& file) {
  std::ifstream in(fs::path(SORVANEL_TEST_DATA) / "reader" / file);
  return nlohmann::json::parse(in);
}

struct ModelCase {
  const char* repo;
  const char* fixture;
};

// Test names and failures show the model by its Hub name.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.repo; }

const ModelCase kModels[] = {
    {"google/bert_uncased_L-2_H-128_A-2", "encoder_bert_uncased_L-2_H-128_A-2.json"},
    {"distilbert/distilbert-base-uncased", "encoder_distilbert-base-uncased.json"},
    {"google-bert/bert-base-uncased", "encoder_bert-base-uncased.json"},
};

class EncoderReference : public ::testing::TestWithParam<ModelCase> {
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
        SCOPED_TRACE("sentence " + std::to_string(s) + " \"" + sentence["text"].get<std::string>() +
                     "\" position " + std::to_string(want["position"].get<int>()));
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
        EXPECT_NEAR(*std::max_element(got.log_probs.begin(), got.log_probs.end()), top_log_probs[0],
                    kTolerance);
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
  const std::unique_ptr<Encoder> one_thread = Encoder::Load(*CachedSnapshot(GetParam().repo), 1);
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

// Spearman's rank correlation of a and b (no ties expected among floats).
double RankCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
  auto ranks = [](const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return v[x] < v[y]; });
    std::vector<double> r(v.size());
    for (size_t i = 0; i < order.size(); ++i) r[order[i]] = static_cast<double>(i);
    return r;
  };
  const std::vector<double> ra = ranks(a), rb = ranks(b);
  const double n = static_cast<double>(a.size());
  double d2 = 0;
  for (size_t i = 0; i < ra.size(); ++i) d2 += (ra[i] - rb[i]) * (ra[i] - rb[i]);
  return 1.0 - 6.0 * d2 / (n * (n * n - 1.0));
}

// The int8 precision against float on the fixture's sentences: the same top piece nearly
// everywhere, the candidates (the reference's top pieces and its fixed ids) in nearly the
// same order, the hidden states pointing the same way at every token a reading may ask for
// ([SEP] is left out: bert-base's is a degenerate vector of a few huge features, which no
// reading asks for); and a sentence reads alone as it does packed among others (each row is
// quantized on its own, the outlying columns fixed by the calibration, here on the first
// ten sentences).
TEST_P(EncoderReference, Int8ReadsAsFloatDoes) {
  const std::vector<EncoderInput> calibration(inputs_.begin(), inputs_.begin() + 10);
  const std::unique_ptr<Encoder> int8 =
      Encoder::Load(*CachedSnapshot(GetParam().repo), 2, Precision::kInt8, calibration);
  EXPECT_EQ(int8->precision(), Precision::kInt8);
  std::vector<std::vector<PositionOutput>> want, got;
  encoder_->Run(inputs_, want);
  int8->Run(inputs_, got);
  const auto fixed_ids = fixture_["fixed_ids"].get<std::vector<int>>();
  const int32_t sep = fixture_["sentences"][0]["ids"].back().get<int32_t>();
  auto cosine = [](const std::vector<float>& a, const std::vector<float>& b) {
    double dot = 0, aa = 0, bb = 0;
    for (size_t c = 0; c < a.size(); ++c) {
      dot += a[c] * b[c];
      aa += a[c] * a[c];
      bb += b[c] * b[c];
    }
    return dot / std::sqrt(aa * bb);
  };
  size_t outputs = 0, same_top = 0;
  double rank_sum = 0, worst_cosine = 1;
  for (size_t s = 0; s < inputs_.size(); ++s) {
    ASSERT_EQ(got[s].size(), want[s].size());
    for (size_t j = 0; j < want[s].size(); ++j) {
      const PositionOutput& w = want[s][j];
      const PositionOutput& g = got[s][j];
      ++outputs;
      same_top += std::max_element(w.log_probs.begin(), w.log_probs.end()) - w.log_probs.begin() ==
                  std::max_element(g.log_probs.begin(), g.log_probs.end()) - g.log_probs.begin();
      std::vector<int> ids =
          fixture_["sentences"][s]["outputs"][j]["top_ids"].get<std::vector<int>>();
      ids.insert(ids.end(), fixed_ids.begin(), fixed_ids.end());
      std::vector<double> a, b;
      for (const int id : ids) {
        a.push_back(w.log_probs[id]);
        b.push_back(g.log_probs[id]);
      }
      rank_sum += RankCorrelation(a, b);
      if (inputs_[s].ids[inputs_[s].positions[j]] != sep) {
        worst_cosine = std::min(worst_cosine, cosine(w.hidden, g.hidden));
      }
    }
  }
  const double top_agreement = static_cast<double>(same_top) / outputs;
  const double rank = rank_sum / outputs;
  std::printf(
      "int8 against float, %zu outputs: top piece %.3f, rank correlation %.4f, "
      "worst hidden cosine %.4f\n",
      outputs, top_agreement, rank, worst_cosine);
  EXPECT_GE(top_agreement, 0.97);
  EXPECT_GE(rank, 0.98);
  EXPECT_GE(worst_cosine, 0.95);
  for (size_t s : {size_t{0}, inputs_.size() - 1}) {
    std::vector<std::vector<PositionOutput>> alone;
    int8->Run({&inputs_[s], 1}, alone);
    for (size_t j = 0; j < alone[0].size(); ++j) {
      for (size_t c = 0; c < alone[0][j].hidden.size(); ++c) {
        ASSERT_NEAR(alone[0][j].hidden[c], got[s][j].hidden[c], 1e-4) << "sentence " << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EncoderReference, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.fixture;
                           name = name.substr(8, name.size() - 8 - 5);  // encoder_<...>.json
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

class EncoderTiny : public ::testing::Test {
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

// The encoder's thread count bounds the process's threads: no OpenMP team of the machine's
// size behind it (this process runs nothing else on threads of its own).
TEST_F(EncoderTiny, RunsOnTheThreadsItWasGiven) {
  const std::unique_ptr<Encoder> two = Encoder::Load(*CachedSnapshot(kModels[0].repo), 2);
  std::vector<EncoderInput> batch(8, EncoderInput{std::vector<int32_t>(64, 1000), {0, 10, 63}});
  std::vector<std::vector<PositionOutput>> out;
  two->Run(batch, out);
  const auto threads = std::distance(fs::directory_iterator("/proc/self/task"),
                                     fs::directory_iterator());
  EXPECT_LE(threads, 2);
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

// A model folder beside the tiny model: its config.json and a model.safetensors of the same
// tensors, each value narrowed to a 16-bit dtype ("F16", "BF16") and stored so, or, when
// `wide`, stored as the F32 value that the 16-bit one stands for.
class NarrowedModel {
 public:
  NarrowedModel(const fs::path& source, const std::string& dtype, bool wide) {
    const bool f16 = dtype == "F16";
    folder_ = fs::temp_directory_path() /
              ("encoder-test-" + std::to_string(::getpid()) + "-" + dtype + (wide ? "-F32" : ""));
    fs::create_directories(folder_);
    fs::copy_file(source / "config.json", folder_ / "config.json",
                  fs::copy_options::overwrite_existing);
    const SafetensorsFile file = SafetensorsFile::Open(source / "model.safetensors");
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const TensorView& tensor : file.tensors()) {
      const std::vector<float> values = ToFloat(tensor);
      const size_t begin = data.size();
      for (float value : values) {
        const uint16_t narrow = f16 ? ToF16(value) : ToBf16(value);
        if (wide) {
          const float widened = FromNarrow(narrow, f16);
          data.append(reinterpret_cast<const char*>(&widened), 4);
        } else {
          data.append(reinterpret_cast<const char*>(&narrow), 2);
        }
      }
      header[tensor.name] = {{"dtype", wide ? "F32" : dtype},
                             {"shape", tensor.shape},
                             {"data_offsets", {begin, data.size()}}};
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');  // keeps the F32 data aligned
    std::ofstream out(folder_ / "model.safetensors", std::ios::binary);
    const uint64_t size = text.size();
    out.write(reinterpret_cast<const char*>(&size), 8);
    out << text << data;
  }
  ~NarrowedModel() { fs::remove_all(folder_); }

  const fs::path& folder() const { return folder_; }

 private:
  // Both narrowings truncate the mantissa, so that the wide value of a narrow one is exact.
  static uint16_t ToBf16(float value) { return std::bit_cast<uint32_t>(value) >> 16; }
  static uint16_t ToF16(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = (bits >> 16) & 0x8000;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) return sign;  // below F16's normal range: zero
    return static_cast<uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3ff));
  }
  static float FromNarrow(uint16_t narrow, bool f16) {
    if (!f16) return std::bit_cast<float>(static_cast<uint32_t>(narrow) << 16);
    const uint32_t sign = static_cast<uint32_t>(narrow & 0x8000) << 16;
    const uint32_t exponent = (narrow >> 10) & 0x1f;
    if (exponent == 0) return std::bit_cast<float>(sign);
    return std::bit_cast<float>(sign | ((exponent + 127 - 15) << 23) |
                                (static_cast<uint32_t>(narrow & 0x3ff) << 13));
  }

  fs::path folder_;
};

// F16 and BF16 weights are widened at load to exactly the values they hold: the same pass
// as over F32 weights of those values.
TEST(EncoderDtypes, SixteenBitWeightsReadAsTheirValues) {
  const std::optional<fs::path> source = CachedSnapshot(kModels[0].repo);
  if (!source) GTEST_SKIP() << kModels[0].repo << " is not in the Hugging Face cache";
  const std::vector<EncoderInput> batch = {{{101, 1037, 3103, 2100, 3420, 1012, 102}, {0, 2, 6}},
                                           {{101, 7592, 2088, 102}, {1, 2}}};
  for (const char* dtype : {"F16", "BF16"}) {
    SCOPED_TRACE(dtype);
    const NarrowedModel narrow(*source, dtype, false);
    const NarrowedModel wide(*source, dtype, true);
    std::vector<std::vector<PositionOutput>> narrow_out, wide_out;
    Encoder::Load(narrow.folder(), 1)->Run(batch, narrow_out);
    Encoder::Load(wide.folder(), 1)->Run(batch, wide_out);
    ASSERT_EQ(narrow_out.size(), wide_out.size());
    for (size_t s = 0; s < batch.size(); ++s) {
      for (size_t j = 0; j < batch[s].positions.size(); ++j) {
        EXPECT_EQ(narrow_out[s][j].hidden, wide_out[s][j].hidden);
        EXPECT_EQ(narrow_out[s][j].log_probs, wide_out[s][j].log_probs);
      }
    }
  }
}

}  // namespace
}  // namespace sorvanel::reader
