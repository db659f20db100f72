// A masked language model small enough to follow by hand, for the sentence reader's tests
// and the run's fuzz target. Its tokenizer lower-cases ASCII, splits at blanks, gives every
// ASCII punctuation mark and every non-ASCII character a piece of its own and cuts a word
// into pieces of at most four bytes ("elephant": "elep", "##hant"); each new piece text gets
// the next id, up to the vocabulary's size (then [UNK]). Its "encoder" records every pass
// and answers with outputs computed from the sequence alone: LogProbs and Hidden say how.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reading_model.h"

namespace sorvanel::testing {

class FakeReadingModel : public reader::ReadingModel {
 public:
  static constexpr int kHidden = 4;
  static constexpr int32_t kCls = 0, kSep = 1, kMask = 2, kUnk = 3;

  explicit FakeReadingModel(int max_positions = 512, int vocab = 200)
      : max_positions_(max_positions), vocab_(vocab) {
    for (const char* s : {"[CLS]", "[SEP]", "[MASK]", "[UNK]"}) Id(s);
  }

  void Tokenize(std::string_view text, std::vector<reader::Piece>& out) const override {
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (c >= 0x80 || IsPunct(c)) {
        size_t len = 1;
        if (c >= 0xC0) {
          while (i + len < n && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
        }
        Push(text, i, i + len, false, out);
        i += len;
      } else {
        size_t end = i;
        while (end < n) {
          const auto d = static_cast<unsigned char>(text[end]);
          if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d >= 0x80 || IsPunct(d)) break;
          ++end;
        }
        for (size_t p = i; p < end; p += 4) Push(text, p, std::min(end, p + 4), p > i, out);
        i = end;
      }
    }
  }

  int32_t cls_id() const override { return kCls; }
  int32_t sep_id() const override { return kSep; }
  int32_t mask_id() const override { return kMask; }
  int32_t unk_id() const override { return kUnk; }
  int max_positions() const override { return max_positions_; }
  int hidden_size() const override { return kHidden; }
  int vocab_size() const override { return vocab_; }

  void Run(std::span<const reader::Pass> batch,
           std::vector<std::vector<reader::PassOutput>>& out) const override {
    ++batches;
    out.assign(batch.size(), {});
    for (size_t b = 0; b < batch.size(); ++b) {
      passes.push_back(batch[b]);
      for (const int32_t p : batch[b].positions) {
        out[b].push_back(reader::PassOutput{Hidden(batch[b].ids, p), LogProbs(batch[b].ids, p)});
      }
    }
  }

  std::span<const float> WordEmbedding(int32_t id) const override {
    auto [it, fresh] = embeddings_.try_emplace(id);
    if (fresh) {
      for (int i = 0; i < kHidden; ++i) {
        it->second.push_back(static_cast<float>(std::cos(0.7 * id * (i + 1) + i)));
      }
    }
    return it->second;
  }

  // The log-softmax at `pos` of `ids`: logits favour the ids near the sum of the two
  // neighbours' ids, so that a reading at the wrong place or in the wrong sequence shows.
  std::vector<float> LogProbs(const std::vector<int32_t>& ids, int32_t pos) const {
    const int32_t left = pos > 0 ? ids[pos - 1] : 0;
    const int32_t right = pos + 1 < static_cast<int32_t>(ids.size()) ? ids[pos + 1] : 0;
    const int32_t centre = (left + right + ids[pos]) % vocab_;
    std::vector<float> logits(vocab_);
    double sum = 0;
    for (int v = 0; v < vocab_; ++v) {
      logits[v] = -0.05f * static_cast<float>(std::abs(v - centre)) + 0.01f * (v % 7);
      sum += std::exp(static_cast<double>(logits[v]));
    }
    const auto log_sum = static_cast<float>(std::log(sum));
    for (float& l : logits) l -= log_sum;
    return logits;
  }

  // The hidden state at `pos`: the embedding of the id there plus a little of its left one.
  std::vector<float> Hidden(const std::vector<int32_t>& ids, int32_t pos) const {
    const std::span<const float> own = WordEmbedding(ids[pos]);
    const std::span<const float> left = WordEmbedding(pos > 0 ? ids[pos - 1] : 0);
    std::vector<float> h(kHidden);
    for (int i = 0; i < kHidden; ++i) h[i] = own[i] + 0.25f * left[i];
    return h;
  }

  int32_t Id(std::string_view piece) const {
    auto it = ids_.find(std::string(piece));
    if (it != ids_.end()) return it->second;
    if (static_cast<int>(ids_.size()) >= vocab_) return kUnk;
    const auto id = static_cast<int32_t>(ids_.size());
    ids_.emplace(std::string(piece), id);
    texts_.emplace_back(piece);
    return id;
  }
  const std::string& Text(int32_t id) const { return texts_[id]; }
  // A pass's ids as text, blank-separated.
  std::string TextOf(const std::vector<int32_t>& ids) const {
    std::string s;
    for (const int32_t id : ids) s += (s.empty() ? "" : " ") + Text(id);
    return s;
  }

  mutable std::vector<reader::Pass> passes;  // every pass run, in order
  mutable int batches = 0;

 private:
  static bool IsPunct(unsigned char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
  }
  void Push(std::string_view text, size_t begin, size_t end, bool continued,
            std::vector<reader::Piece>& out) const {
    std::string piece = continued ? "##" : "";
    for (size_t i = begin; i < end; ++i) {
      const char c = text[i];
      piece += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    out.push_back(reader::Piece{Id(piece), static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
  }

  int max_positions_;
  int vocab_;
  mutable std::map<std::string, int32_t> ids_;
  mutable std::vector<std::string> texts_;
  mutable std::map<int32_t, std::vector<float>> embeddings_;
};

}  // namespace sorvanel::testing
