// The architecture of a BERT or DistilBERT model as its config.json gives it, under either
// family's field names (DistilBERT: dim, n_layers, n_heads, hidden_dim, activation).
#pragma once

#include <filesystem>
#include <string>

namespace sorvanel::reader {

struct ModelConfig {
  std::string model_type;  // "bert" or "distilbert"
  int vocab_size = 0;
  int hidden_size = 0;
  int num_layers = 0;
  int num_heads = 0;
  int intermediate_size = 0;
  int max_positions = 0;
  int type_vocab_size = 0;  // 0 for DistilBERT, which has no token types
  float layer_norm_eps = 1e-12f;
  std::string activation;  // "gelu"
  int pad_token_id = 0;
  bool tie_word_embeddings = true;

  // Throws ReaderError (kBadModel, kBadConfig / kWrongArchitecture) naming the file.
  static ModelConfig Read(const std::filesystem::path& config_json);
};

}  // namespace sorvanel::reader
