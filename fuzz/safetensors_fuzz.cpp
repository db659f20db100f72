// Fuzz target: the model's weights and its config from arbitrary bytes. The first byte picks
// the form, by its remainder by 3: 0, the rest is a safetensors file as it is; 1, the rest
// is a config.json; 2, a small BERT or DistilBERT masked LM is written from the fields that
// follow, its tensors dropped, misshapen, retyped, renamed or moved over each other as the
// input says, so that the input reaches the binder through files it could not spell out.
// Whatever the bytes, reading either fails with a ReaderError that names the file or gives
// tensors that hold exactly the file's bytes at their offsets, inside the file, and weights
// whose every shape agrees with the config.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "reader/bert_weights.h"
#include "reader/error.h"
#include "reader/model_config.h"
#include "reader/safetensors.h"

namespace {

using sorvanel::fuzz::InputReader;
using sorvanel::reader::BertWeights;
using sorvanel::reader::DType;
using sorvanel::reader::ModelConfig;
using sorvanel::reader::ReaderError;
using sorvanel::reader::SafetensorsFile;
using sorvanel::reader::TensorView;

// The file in memory, with a path the reader can open and map.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("weights", MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0, "a memory file can be made");
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, "the memory file takes the bytes");
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void CheckError(const ReaderError& e, const std::string& path) {
  FUZZ_CHECK(e.kind() == ReaderError::Kind::kBadModel, "a bad file is a bad model");
  FUZZ_CHECK(e.path() == path, "the error names the file");
}

// Each tensor holds the bytes its header entry points at, which lie inside the data area,
// and converts to as many floats as its shape holds.
void CheckTensors(const SafetensorsFile& file, std::string_view bytes) {
  uint64_t header_size = 0;
  std::memcpy(&header_size, bytes.data(), sizeof header_size);
  const std::string_view data = bytes.substr(8 + header_size);
  const nlohmann::json header =
      nlohmann::json::parse(bytes.substr(8, header_size), nullptr, false);
  FUZZ_CHECK(header.is_object(), "a file that opens has an object for its header");
  std::string_view previous;
  for (const TensorView& t : file.tensors()) {
    FUZZ_CHECK(previous.empty() || previous < t.name, "tensors come in name order");
    previous = t.name;
    const auto entry = header.find(t.name);
    FUZZ_CHECK(entry != header.end(), "every tensor is in the header");
    const uint64_t begin = (*entry)["data_offsets"][0].get<uint64_t>();
    const uint64_t end = (*entry)["data_offsets"][1].get<uint64_t>();
    FUZZ_CHECK(begin <= end && end <= data.size(), "a tensor lies inside the data area");
    FUZZ_CHECK(t.bytes == end - begin, "a tensor's size is its offsets'");
    FUZZ_CHECK(std::memcmp(t.data, data.data() + begin, t.bytes) == 0,
               "a tensor holds the file's bytes at its offsets");
    int64_t elements = 1;
    for (const int64_t d : t.shape) elements *= d;
    FUZZ_CHECK(t.elements() == elements, "a tensor's bytes are its shape's");
    const std::vector<float> values = ToFloat(t);
    FUZZ_CHECK(static_cast<int64_t>(values.size()) == elements, "ToFloat gives every element");
    if (const float* in_place = AsFloat(t)) {
      FUZZ_CHECK(t.dtype == DType::kF32, "only F32 is used in place");
      FUZZ_CHECK(std::memcmp(in_place, values.data(), t.bytes) == 0, "in place is the copy");
    }
  }
}

void CheckConfig(const ModelConfig& c) {
  FUZZ_CHECK(c.model_type == "bert" || c.model_type == "distilbert", "a known family");
  FUZZ_CHECK(c.vocab_size > 0 && c.hidden_size > 0 && c.num_layers > 0 &&
                 c.intermediate_size > 0 && c.max_positions > 0 && c.type_vocab_size >= 0,
             "sizes are positive");
  FUZZ_CHECK(c.num_heads > 0 && c.hidden_size % c.num_heads == 0, "heads divide the width");
  FUZZ_CHECK(c.pad_token_id >= 0 && c.pad_token_id < c.vocab_size, "pad is in the vocabulary");
  FUZZ_CHECK(std::isfinite(c.layer_norm_eps) && c.layer_norm_eps > 0, "eps is positive");
}

bool HasShape(const TensorView* t, std::initializer_list<int64_t> shape) {
  return t != nullptr && std::equal(t->shape.begin(), t->shape.end(), shape.begin(), shape.end());
}

// Every view the binder gives has the shape its role asks of this config.
void CheckWeights(const BertWeights& w, const ModelConfig& c) {
  const int64_t v = c.vocab_size, h = c.hidden_size, i = c.intermediate_size;
  FUZZ_CHECK(HasShape(w.word_embeddings, {v, h}), "word embeddings");
  FUZZ_CHECK(HasShape(w.position_embeddings, {c.max_positions, h}), "position embeddings");
  FUZZ_CHECK(c.type_vocab_size == 0 ? w.token_type_embeddings == nullptr
                                    : HasShape(w.token_type_embeddings, {c.type_vocab_size, h}),
             "token type embeddings");
  const auto norm = [h](const sorvanel::reader::LayerNormWeights& n) {
    return HasShape(n.weight, {h}) && HasShape(n.bias, {h});
  };
  const auto linear = [](const sorvanel::reader::LinearWeights& l, int64_t out, int64_t in) {
    return HasShape(l.weight, {out, in}) && HasShape(l.bias, {out});
  };
  FUZZ_CHECK(norm(w.embedding_norm), "embedding norm");
  FUZZ_CHECK(w.layers.size() == static_cast<size_t>(c.num_layers), "every layer");
  for (const auto& layer : w.layers) {
    FUZZ_CHECK(linear(layer.query, h, h) && linear(layer.key, h, h) &&
                   linear(layer.value, h, h) && linear(layer.attention_output, h, h),
               "attention");
    FUZZ_CHECK(norm(layer.attention_norm) && norm(layer.output_norm), "layer norms");
    FUZZ_CHECK(linear(layer.ffn_in, i, h) && linear(layer.ffn_out, h, i), "feed-forward");
  }
  FUZZ_CHECK(linear(w.head_transform, h, h) && norm(w.head_norm), "head");
  FUZZ_CHECK(HasShape(w.decoder_weight, {v, h}) && HasShape(w.decoder_bias, {v}), "decoder");
  FUZZ_CHECK(w.decoder_tied == (w.decoder_weight == w.word_embeddings), "tied is the same view");
  FUZZ_CHECK(!c.tie_word_embeddings || w.decoder_tied, "tied as the config says");
}

// Opens the file, checks its tensors and binds them to `config`.
void ReadWeights(std::string_view bytes, const ModelConfig& config) {
  const MemoryFile memory(bytes);
  const std::string path = memory.path();
  try {
    const SafetensorsFile file = SafetensorsFile::Open(path);
    CheckTensors(file, bytes);
    try {
      CheckWeights(BertWeights::Bind(file, config, path), config);
    } catch (const ReaderError& e) {
      CheckError(e, path);
    }
  } catch (const ReaderError& e) {
    CheckError(e, path);
  }
}

ModelConfig SmallConfig(bool distil, InputReader& input) {
  ModelConfig config;
  config.model_type = distil ? "distilbert" : "bert";
  config.vocab_size = 1 + input.Byte() % 6;
  config.num_heads = 1 + input.Byte() % 3;
  config.hidden_size = config.num_heads * (1 + input.Byte() % 3);
  config.intermediate_size = 1 + input.Byte() % 6;
  config.max_positions = 1 + input.Byte() % 4;
  config.num_layers = 1 + input.Byte() % 3;
  config.type_vocab_size = distil ? 0 : input.Byte() % 3;
  config.tie_word_embeddings = (input.Byte() & 1) == 0;
  return config;
}

struct Named {
  std::string name;
  std::vector<int64_t> shape;
};

// The tensors of the config's family under one of the layouts files use.
std::vector<Named> FamilyTensors(const ModelConfig& c, bool prefixed, bool gamma) {
  const bool distil = c.model_type == "distilbert";
  const std::string p = !prefixed ? "" : distil ? "distilbert." : "bert.";
  const int64_t v = c.vocab_size, h = c.hidden_size, i = c.intermediate_size;
  std::vector<Named> names;
  const auto linear = [&](const std::string& block, int64_t out, int64_t in) {
    names.push_back({block + ".weight", {out, in}});
    names.push_back({block + ".bias", {out}});
  };
  const auto norm = [&](const std::string& block) {
    names.push_back({block + (gamma ? ".gamma" : ".weight"), {h}});
    names.push_back({block + (gamma ? ".beta" : ".bias"), {h}});
  };
  names.push_back({p + "embeddings.word_embeddings.weight", {v, h}});
  names.push_back({p + "embeddings.position_embeddings.weight", {c.max_positions, h}});
  if (!distil) names.push_back({p + "embeddings.token_type_embeddings.weight", {c.type_vocab_size, h}});
  norm(p + "embeddings.LayerNorm");
  for (int layer = 0; layer < c.num_layers; ++layer) {
    const std::string at = p + (distil ? "transformer.layer." : "encoder.layer.") +
                           std::to_string(layer) + ".";
    linear(at + (distil ? "attention.q_lin" : "attention.self.query"), h, h);
    linear(at + (distil ? "attention.k_lin" : "attention.self.key"), h, h);
    linear(at + (distil ? "attention.v_lin" : "attention.self.value"), h, h);
    linear(at + (distil ? "attention.out_lin" : "attention.output.dense"), h, h);
    norm(at + (distil ? "sa_layer_norm" : "attention.output.LayerNorm"));
    linear(at + (distil ? "ffn.lin1" : "intermediate.dense"), i, h);
    linear(at + (distil ? "ffn.lin2" : "output.dense"), h, i);
    norm(at + (distil ? "output_layer_norm" : "output.LayerNorm"));
  }
  linear(distil ? "vocab_transform" : "cls.predictions.transform.dense", h, h);
  norm(distil ? "vocab_layer_norm" : "cls.predictions.transform.LayerNorm");
  names.push_back({distil ? "vocab_projector.bias" : "cls.predictions.bias", {v}});
  names.push_back({distil ? "vocab_projector.weight" : "cls.predictions.decoder.weight", {v, h}});
  return names;
}

// A small model's file: each tensor as the family names it, unless its byte of the input
// says otherwise, laid out one after the other.
std::string ModelFile(const std::vector<Named>& names, InputReader& input) {
  nlohmann::json header = nlohmann::json::object();
  std::string data;
  for (Named tensor : names) {
    const uint8_t change = input.Byte();
    std::string dtype = "F32";
    size_t size = 4;
    uint64_t back = 0;  // bytes to start before the end of the previous tensor
    switch (change) {
      case 240: continue;  // dropped
      case 241: tensor.shape[0] += 1; break;
      case 242: tensor.shape.push_back(1); break;
      case 243: tensor.shape.pop_back(); break;
      case 244: std::swap(tensor.shape.front(), tensor.shape.back()); break;
      case 245: dtype = "F16", size = 2; break;
      case 246: dtype = "BF16", size = 2; break;
      case 247: dtype = "I64", size = 8; break;
      case 248: tensor.name += "x"; break;
      case 249: tensor.name = tensor.name.substr(tensor.name.find('.') + 1); break;
      case 250: back = std::min<uint64_t>(data.size(), 4); break;
      default: break;
    }
    int64_t elements = 1;
    for (const int64_t d : tensor.shape) elements *= d;
    const uint64_t bytes = static_cast<uint64_t>(elements) * size;
    const uint64_t begin = data.size() - back;
    header[tensor.name] = {{"dtype", dtype}, {"shape", tensor.shape},
                           {"data_offsets", {begin, begin + bytes}}};
    data.resize(begin);
    for (uint64_t b = 0; b < bytes; ++b) data += static_cast<char>(input.Byte());
  }
  const std::string text = header.dump();
  std::string file(8, '\0');
  const uint64_t size = text.size();
  std::memcpy(file.data(), &size, sizeof size);
  return file + text + data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const uint8_t form = input.Byte() % 3;
  if (form == 0) {
    ModelConfig bert;
    bert.model_type = "bert";
    bert.vocab_size = bert.hidden_size = bert.num_heads = bert.num_layers = 1;
    bert.intermediate_size = bert.max_positions = bert.type_vocab_size = 1;
    ReadWeights(input.Rest(), bert);
  } else if (form == 1) {
    const MemoryFile memory(input.Rest());
    try {
      CheckConfig(ModelConfig::Read(memory.path()));
    } catch (const ReaderError& e) {
      CheckError(e, memory.path());
    }
  } else {
    const uint8_t layout = input.Byte();
    const ModelConfig config = SmallConfig((layout & 1) != 0, input);
    const std::vector<Named> names = FamilyTensors(config, (layout & 2) == 0, (layout & 4) != 0);
    ReadWeights(ModelFile(names, input), config);
  }
  return 0;
}
