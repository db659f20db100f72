/*
 * Turns a config.json into a checked ModelConfig, or throws ReaderError at the first thing it
 * cannot accept. ModelConfig::Read has ParseFile load the file as a JSON object, then wraps it in
 * a ConfigReader, whose getters each fetch one field, check its type and fall back to a default
 * where one is given. The order inside Read matters: model_type picks the field names and the
 * accepted architectures, and vocab_size and hidden_size are read before the fields they bound.
 */
#include "reader/model_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reader/error.h"

namespace sorvanel::reader {
namespace {

using Kind = ReaderError::Kind;
using Reason = ReaderError::Reason;

// A config.json is a few kilobytes; one with a label table may reach a few hundred.
constexpr std::streamsize kMaxConfigBytes = 16 << 20;

// Bounds past which a value is a damaged file rather than a model the encoder could run.
constexpr int64_t kMaxVocabulary = 1'000'000;
constexpr int64_t kMaxHidden = 16'384;
constexpr int64_t kMaxLayers = 256;
constexpr int64_t kMaxIntermediate = 131'072;
constexpr int64_t kMaxPositions = 100'000;
constexpr int64_t kMaxTokenTypes = 1'024;

// The architectures whose files hold the masked-LM head the reader needs.
constexpr std::string_view kBertArchitectures[] = {"BertForMaskedLM", "BertForPreTraining"};
constexpr std::string_view kDistilBertArchitectures[] = {"DistilBertForMaskedLM"};

// The two families' names for the same numbers.
struct FieldNames {
  // Both tables below fill this struct by position, so a member added or moved here must be added
  // or moved in each of them.
  const char* vocab_size;
  const char* hidden_size;
  const char* num_layers;
  const char* num_heads;
  const char* intermediate_size;
  const char* max_positions;
  const char* activation;
};
constexpr FieldNames kBertFields{"vocab_size",          "hidden_size",
                                 "num_hidden_layers",   "num_attention_heads",
                                 "intermediate_size",   "max_position_embeddings",
                                 "hidden_act"};
constexpr FieldNames kDistilBertFields{"vocab_size", "dim",    "n_layers",
                                       "n_heads",    "hidden_dim", "max_position_embeddings",
                                       "activation"};

// Holds references to the parsed object and its path, so both must outlive it; in Read they last
// for the whole call.
class ConfigReader {
 public:
  ConfigReader(const nlohmann::json& json, const std::filesystem::path& path)
      : json_(json), path_(path) {}

  [[noreturn]] void Fail(Reason reason, std::string subject) const {
    throw ReaderError(Kind::kBadModel, reason, path_.string(), std::move(subject));
  }

  // A JSON null counts as absent: `"pad_token_id": null` gives the default 0, while `"vocab_size":
  // null` fails as missing. The pointer refers into json_.
  const nlohmann::json* Field(const char* name) const {
    const auto it = json_.find(name);
    return it == json_.end() || it->is_null() ? nullptr : &*it;
  }

  // An integer field in [low, high]; `fallback` when absent, if there is one.
  int Int(const char* name, int64_t low, int64_t high,
          std::optional<int64_t> fallback = std::nullopt) const {
    const nlohmann::json* value = Field(name);
    if (value == nullptr) {
      if (!fallback) Fail(Reason::kBadConfig, name);
      return static_cast<int>(*fallback);
    }
    if (!value->is_number_integer()) Fail(Reason::kBadConfig, name);
    // Non-negative numbers are parsed as unsigned, and a plain conversion to int64_t could turn a
    // huge one negative: 18446744073709551615 would read as -1. Capping at 2^62 first keeps it
    // positive and above every `high` that Read passes, so the range check below refuses it.
    const bool is_unsigned = value->is_number_unsigned();
    const int64_t n = is_unsigned ? static_cast<int64_t>(std::min<uint64_t>(
                                        value->get<uint64_t>(), uint64_t{1} << 62))
                                  : value->get<int64_t>();
    if (n < low || n > high) Fail(Reason::kBadConfig, name);
    // Loses no digits: the largest `high` Read passes is 1'000'000, well inside an int.
    return static_cast<int>(n);
  }

  std::string String(const char* name, const char* fallback) const {
    const nlohmann::json* value = Field(name);
    if (value == nullptr) return fallback;
    if (!value->is_string()) Fail(Reason::kBadConfig, name);
    return value->get<std::string>();
  }

  bool Bool(const char* name, bool fallback) const {
    const nlohmann::json* value = Field(name);
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) Fail(Reason::kBadConfig, name);
    return value->get<bool>();
  }

  // An integer passes the type check, but none lies strictly between 0 and 1. 1e-12 is kept; 1e-50
  // is a valid double yet becomes 0.0f, which the last test catches.
  float Epsilon(const char* name, double fallback) const {
    const nlohmann::json* value = Field(name);
    if (value == nullptr) return static_cast<float>(fallback);
    if (!value->is_number()) Fail(Reason::kBadConfig, name);
    const double eps = value->get<double>();
    // A norm's epsilon is small and positive; the float must not round it to zero.
    if (!std::isfinite(eps) || eps <= 0 || eps >= 1 || static_cast<float>(eps) == 0.0f) {
      Fail(Reason::kBadConfig, name);
    }
    return static_cast<float>(eps);
  }

 private:
  const nlohmann::json& json_;
  const std::filesystem::path& path_;
};

// Kind and size are checked from stat before a byte is read. stat follows symbolic links, so a
// snapshot's link is judged by the blob it points to, and a dangling one is reported as missing.
nlohmann::json ParseFile(const std::filesystem::path& path) {
  auto fail = [&](Reason reason, std::string subject, std::string detail) {
    throw ReaderError(Kind::kBadModel, reason, path.string(), std::move(subject),
                      std::move(detail));
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Copied at once, because building the strings for the error may change errno.
    const int error = errno;
    if (error == ENOENT) fail(Reason::kMissingFile, path.filename().string(), {});
    fail(Reason::kUnreadable, {}, std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) fail(Reason::kNotRegularFile, {}, {});
  if (info.st_size > kMaxConfigBytes) fail(Reason::kBadConfig, {}, {});
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(Reason::kUnreadable, {}, std::strerror(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail(Reason::kUnreadable, {}, std::strerror(errno));
  // With exceptions off, a syntax error or an empty file yields a discarded value. The object test
  // is still needed, since `[]` or `5` parses well but has no named fields.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) fail(Reason::kBadConfig, {}, {});
  return json;
}

bool Contains(std::span<const std::string_view> names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ModelConfig ModelConfig::Read(const std::filesystem::path& config_json) {
  const nlohmann::json json = ParseFile(config_json);
  const ConfigReader reader(json, config_json);

  ModelConfig config;
  config.model_type = reader.String("model_type", "");
  const bool distil = config.model_type == "distilbert";
  if (config.model_type != "bert" && !distil) {
    reader.Fail(Reason::kWrongArchitecture, config.model_type);
  }
  // A file that names its architectures must name a masked language model of its family:
  // a classifier or a token tagger has no trained masked-LM head.
  if (const nlohmann::json* architectures = reader.Field("architectures")) {
    if (!architectures->is_array()) reader.Fail(Reason::kBadConfig, "architectures");
    const std::span<const std::string_view> wanted =
        distil ? std::span<const std::string_view>(kDistilBertArchitectures)
               : std::span<const std::string_view>(kBertArchitectures);
    bool found = false;
    std::string first;
    for (const auto& name : *architectures) {
      if (!name.is_string()) reader.Fail(Reason::kBadConfig, "architectures");
      if (first.empty()) first = name.get<std::string>();
      // No early exit on a match, so that a later entry that is not a string is still refused. One
      // match is enough: ["BertModel", "BertForMaskedLM"] passes.
      found = found || Contains(wanted, name.get<std::string>());
    }
    // An empty list says nothing about the head and passes, as an absent one does.
    if (!found && !architectures->empty()) reader.Fail(Reason::kWrongArchitecture, first);
  }

  const FieldNames& names = distil ? kDistilBertFields : kBertFields;
  config.vocab_size = reader.Int(names.vocab_size, 1, kMaxVocabulary);
  config.hidden_size = reader.Int(names.hidden_size, 1, kMaxHidden);
  config.num_layers = reader.Int(names.num_layers, 1, kMaxLayers);
  config.num_heads = reader.Int(names.num_heads, 1, config.hidden_size);
  // num_heads is at least 1 here, so the remainder is defined. 768 over 12 heads gives a
  // head_size() of 64; 768 over 10 leaves 8 and is refused, as head_size() would drop the rest.
  if (config.hidden_size % config.num_heads != 0) reader.Fail(Reason::kBadConfig, names.num_heads);
  config.intermediate_size = reader.Int(names.intermediate_size, 1, kMaxIntermediate);
  config.max_positions = reader.Int(names.max_positions, 1, kMaxPositions);
  // The id must lie inside the vocabulary: with 30522 entries, 0 to 30521 is accepted.
  config.pad_token_id = reader.Int("pad_token_id", 0, config.vocab_size - 1, 0);
  config.activation = reader.String(names.activation, "gelu");
  if (config.activation != "gelu") reader.Fail(Reason::kBadConfig, names.activation);
  if (distil) {
    // DistilBERT has no token types and fixes its norms' epsilon in code.
    config.type_vocab_size = 0;
    config.layer_norm_eps = 1e-12f;
  } else {
    config.type_vocab_size = reader.Int("type_vocab_size", 0, kMaxTokenTypes, 2);
    config.layer_norm_eps = reader.Epsilon("layer_norm_eps", 1e-12);
    // Relative position schemes add terms inside attention that the encoder does not have.
    if (reader.String("position_embedding_type", "absolute") != "absolute") {
      reader.Fail(Reason::kBadConfig, "position_embedding_type");
    }
  }
  config.tie_word_embeddings = reader.Bool("tie_word_embeddings", true);
  return config;
}

}  // namespace sorvanel::reader
