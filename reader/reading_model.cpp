// A model folder's tokenizer and encoder behind the sentence reader's interface.
#include "reader/reading_model.h"

#include <string>
#include <string_view>
#include <vector>

#include "reader/error.h"

namespace sorvanel::reader {

namespace {

class FolderModel : public ReadingModel {
 public:
  FolderModel(WordPieceTokenizer tokenizer, std::unique_ptr<Encoder> encoder)
      : tokenizer_(std::move(tokenizer)), encoder_(std::move(encoder)) {}

  void Tokenize(std::string_view text, std::vector<Piece>& out) const override {
    tokenizer_.Encode(text, out);
  }
  int32_t cls_id() const override { return tokenizer_.cls_id(); }
  int32_t sep_id() const override { return tokenizer_.sep_id(); }
  int32_t mask_id() const override { return tokenizer_.mask_id(); }
  int32_t unk_id() const override { return tokenizer_.unk_id(); }
  int max_positions() const override { return encoder_->config().max_positions; }
  int hidden_size() const override { return encoder_->config().hidden_size; }
  int vocab_size() const override { return encoder_->config().vocab_size; }
  void Run(std::span<const Pass> batch,
           std::vector<std::vector<PassOutput>>& out) const override {
    encoder_->Run(batch, out);
  }
  std::span<const float> WordEmbedding(int32_t id) const override {
    return encoder_->WordEmbedding(id);
  }

 private:
  WordPieceTokenizer tokenizer_;
  std::unique_ptr<Encoder> encoder_;
};

// Prose the int8 precision is calibrated on: a model's outlying features are its own, the
// same for any text, and show at words, punctuation, quotes and numbers alike.
constexpr std::string_view kCalibrationText[] = {
    "The committee met on Tuesday, and after a long debate it agreed to delay the vote.",
    "\"We simply don't have the money,\" said the mayor, who has held the office since 2019.",
    "Prices rose by 4.5% last year; wages, however, barely moved.",
    "She opened the old book, read the first page twice and smiled.",
    "Is it possible that the bridge will be closed again before the summer?",
    "Scientists found that the new material is both lighter and stronger than steel.",
};

}  // namespace

std::vector<EncoderInput> CalibrationInputs(const WordPieceTokenizer& tokenizer) {
  std::vector<EncoderInput> inputs;
  std::vector<Piece> pieces;
  for (const std::string_view text : kCalibrationText) {
    tokenizer.Encode(text, pieces);
    EncoderInput& input = inputs.emplace_back();
    input.ids.push_back(tokenizer.cls_id());
    for (const Piece& p : pieces) input.ids.push_back(p.id);
    input.ids.push_back(tokenizer.sep_id());
  }
  return inputs;
}

std::unique_ptr<ReadingModel> LoadReadingModel(const std::filesystem::path& folder, int threads,
                                               Precision precision) {
  WordPieceTokenizer tokenizer = WordPieceTokenizer::FromFolder(folder);
  std::unique_ptr<Encoder> encoder = Encoder::Load(
      folder, threads, precision,
      precision == Precision::kInt8 ? CalibrationInputs(tokenizer) : std::vector<EncoderInput>{});
  // A vocabulary of another size than the embeddings' would give ids the encoder lacks, or
  // leave rows it has unread: not this model's tokenizer.
  if (tokenizer.vocab_size() != static_cast<size_t>(encoder->config().vocab_size)) {
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kBadVocabulary,
                      folder.string(), "vocab.txt",
                      std::to_string(tokenizer.vocab_size()) + " tokens for " +
                          std::to_string(encoder->config().vocab_size) + " embeddings");
  }
  // A model whose positions leave no room for a word between [CLS] and [SEP] cannot read.
  if (encoder->config().max_positions < 3) {
    throw ReaderError(ReaderError::Kind::kBadModel, ReaderError::Reason::kBadConfig,
                      (folder / "config.json").string(), "max_position_embeddings");
  }
  return std::make_unique<FolderModel>(std::move(tokenizer), std::move(encoder));
}

}  // namespace sorvanel::reader
