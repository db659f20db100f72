#include "reader/model_config.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "reader/error.h"

namespace sorvanel::reader {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, ReaderError::Reason reason,
                       std::string subject = {}) {
  throw ReaderError(ReaderError::Kind::kBadModel, reason, path.string(), std::move(subject));
}

int PositiveInt(const nlohmann::json& json, const std::filesystem::path& path,
                const char* field) {
  auto it = json.find(field);
  if (it == json.end() || !it->is_number_integer() || it->get<int64_t>() <= 0 ||
      it->get<int64_t>() > (1 << 24)) {
    Fail(path, ReaderError::Reason::kBadConfig, field);
  }
  return it->get<int>();
}

}  // namespace

ModelConfig ModelConfig::Read(const std::filesystem::path& config_json) {
  std::ifstream in(config_json, std::ios::binary);
  if (!in) Fail(config_json, ReaderError::Reason::kMissingFile, "config.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) Fail(config_json, ReaderError::Reason::kBadConfig);
  ModelConfig config;
  config.model_type = json.value("model_type", "");
  if (config.model_type == "bert") {
    config.hidden_size = PositiveInt(json, config_json, "hidden_size");
    config.num_layers = PositiveInt(json, config_json, "num_hidden_layers");
    config.num_heads = PositiveInt(json, config_json, "num_attention_heads");
    config.intermediate_size = PositiveInt(json, config_json, "intermediate_size");
    config.type_vocab_size = PositiveInt(json, config_json, "type_vocab_size");
    config.activation = json.value("hidden_act", "gelu");
    config.layer_norm_eps = json.value("layer_norm_eps", 1e-12f);
  } else if (config.model_type == "distilbert") {
    config.hidden_size = PositiveInt(json, config_json, "dim");
    config.num_layers = PositiveInt(json, config_json, "n_layers");
    config.num_heads = PositiveInt(json, config_json, "n_heads");
    config.intermediate_size = PositiveInt(json, config_json, "hidden_dim");
    config.type_vocab_size = 0;
    config.activation = json.value("activation", "gelu");
    config.layer_norm_eps = 1e-12f;
    if (json.value("sinusoidal_pos_embds", false)) {
      Fail(config_json, ReaderError::Reason::kWrongArchitecture, "sinusoidal_pos_embds");
    }
  } else {
    Fail(config_json, ReaderError::Reason::kWrongArchitecture, "model_type");
  }
  config.vocab_size = PositiveInt(json, config_json, "vocab_size");
  config.max_positions = PositiveInt(json, config_json, "max_position_embeddings");
  config.pad_token_id = json.value("pad_token_id", 0);
  config.tie_word_embeddings = json.value("tie_word_embeddings", true);
  if (config.hidden_size % config.num_heads != 0) {
    Fail(config_json, ReaderError::Reason::kBadConfig, "num_attention_heads");
  }
  if (config.activation != "gelu") {
    Fail(config_json, ReaderError::Reason::kWrongArchitecture, "activation");
  }
  return config;
}

}  // namespace sorvanel::reader
