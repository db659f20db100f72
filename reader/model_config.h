// A masked language model's config.json, read into the few numbers the encoder needs. It
// reads both BERT's field names (hidden_size, num_hidden_layers, ...) and DistilBERT's (dim,
// n_layers, ...), and refuses any other architecture and any value the encoder could not
// run with, so that everything past Read can trust the numbers.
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
  int type_vocab_size = 0;  // 0: no token type embeddings (DistilBERT)
  float layer_norm_eps = 1e-12f;
  std::string activation = "gelu";  // the exact (erf) GELU; the only one accepted
  int pad_token_id = 0;
  bool tie_word_embeddings = true;  // the masked-LM decoder is the word embeddings

  int head_size() const { return hidden_size / num_heads; }

  // Reads `config_json`. Fields the reference library gives a default keep it when absent
  // (layer_norm_eps 1e-12, the activation "gelu", pad_token_id 0, BERT's type_vocab_size
  // 2, tie_word_embeddings true); the sizes must be there. Throws ReaderError(kBadModel,
  // reason, path, field): kMissingFile or kUnreadable for the file, kBadConfig for a file
  // that is not a JSON object or a field that is absent, of the wrong type or out of
  // bounds (subject: the field's name as the file spells it), kWrongArchitecture for a
  // model_type or architectures other than BERT's or DistilBERT's masked language model
  // (subject: the value).
  static ModelConfig Read(const std::filesystem::path& config_json);
};

}  // namespace sorvanel::reader
