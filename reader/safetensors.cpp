#include "reader/safetensors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "reader/error.h"

namespace sorvanel::reader {
namespace {

constexpr uint64_t kMaxHeaderBytes = 100u << 20;

[[noreturn]] void Fail(const std::filesystem::path& path, ReaderError::Reason reason,
                       std::string subject = {}, std::string detail = {}) {
  throw ReaderError(ReaderError::Kind::kBadModel, reason, path.string(), std::move(subject),
                    std::move(detail));
}

size_t DTypeBytes(DType dtype) { return dtype == DType::kF32 ? 4 : 2; }

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1fu;
  uint32_t mantissa = h & 0x3ffu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exponent = 127 - 15 + 1;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

SafetensorsFile SafetensorsFile::Open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path, ReaderError::Reason::kUnreadable, {}, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(path, ReaderError::Reason::kNotRegularFile);
  }
  SafetensorsFile file;
  file.path_ = path;
  file.map_bytes_ = static_cast<size_t>(st.st_size);
  if (file.map_bytes_ < 8) {
    ::close(fd);
    Fail(path, ReaderError::Reason::kTruncated);
  }
  file.map_ = ::mmap(nullptr, file.map_bytes_, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (file.map_ == MAP_FAILED) {
    file.map_ = nullptr;
    Fail(path, ReaderError::Reason::kUnreadable, {}, std::strerror(errno));
  }
  const auto* base = static_cast<const std::byte*>(file.map_);
  uint64_t header_bytes = 0;
  for (int i = 7; i >= 0; --i) header_bytes = (header_bytes << 8) | std::to_integer<uint8_t>(base[i]);
  if (header_bytes > kMaxHeaderBytes) Fail(path, ReaderError::Reason::kHeaderTooLarge);
  if (header_bytes > file.map_bytes_ - 8) Fail(path, ReaderError::Reason::kTruncated);
  const std::byte* data = base + 8 + header_bytes;
  const size_t data_bytes = file.map_bytes_ - 8 - header_bytes;

  nlohmann::json header = nlohmann::json::parse(reinterpret_cast<const char*>(base + 8),
                                                reinterpret_cast<const char*>(data), nullptr,
                                                /*allow_exceptions=*/false);
  if (!header.is_object()) Fail(path, ReaderError::Reason::kBadHeader);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") continue;
    if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string() ||
        !entry.contains("shape") || !entry["shape"].is_array() ||
        !entry.contains("data_offsets") || !entry["data_offsets"].is_array() ||
        entry["data_offsets"].size() != 2) {
      Fail(path, ReaderError::Reason::kBadHeader, name);
    }
    TensorView view;
    view.name = name;
    const std::string dtype = entry["dtype"].get<std::string>();
    if (dtype == "F32") {
      view.dtype = DType::kF32;
    } else if (dtype == "F16") {
      view.dtype = DType::kF16;
    } else if (dtype == "BF16") {
      view.dtype = DType::kBF16;
    } else {
      Fail(path, ReaderError::Reason::kBadDtype, name);
    }
    // The element count stays below 2^40 (far over any file this reads), so that neither
    // the product nor its byte count can overflow.
    constexpr uint64_t kMaxElements = uint64_t{1} << 40;
    uint64_t elements = 1;
    for (const auto& dim : entry["shape"]) {
      if (!dim.is_number_unsigned()) Fail(path, ReaderError::Reason::kBadHeader, name);
      const uint64_t d = dim.get<uint64_t>();
      if (d != 0 && elements > kMaxElements / d) {
        Fail(path, ReaderError::Reason::kOutOfBounds, name);
      }
      elements *= d;
      view.shape.push_back(static_cast<int64_t>(d));
    }
    const auto& offsets = entry["data_offsets"];
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) {
      Fail(path, ReaderError::Reason::kBadHeader, name);
    }
    const uint64_t begin = offsets[0].get<uint64_t>();
    const uint64_t end = offsets[1].get<uint64_t>();
    if (begin > end || end > data_bytes) Fail(path, ReaderError::Reason::kOutOfBounds, name);
    if (end - begin != elements * DTypeBytes(view.dtype)) {
      Fail(path, ReaderError::Reason::kOutOfBounds, name);
    }
    view.data = data + begin;
    view.bytes = static_cast<size_t>(end - begin);
    if (begin != end) spans.emplace_back(begin, end);
    file.tensors_.push_back(std::move(view));
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) Fail(path, ReaderError::Reason::kOutOfBounds);
  }
  return file;
}

SafetensorsFile::SafetensorsFile(SafetensorsFile&& other) noexcept
    : path_(std::move(other.path_)),
      map_(std::exchange(other.map_, nullptr)),
      map_bytes_(std::exchange(other.map_bytes_, 0)),
      tensors_(std::move(other.tensors_)) {}

SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&& other) noexcept {
  if (this != &other) {
    if (map_ != nullptr) ::munmap(map_, map_bytes_);
    path_ = std::move(other.path_);
    map_ = std::exchange(other.map_, nullptr);
    map_bytes_ = std::exchange(other.map_bytes_, 0);
    tensors_ = std::move(other.tensors_);
  }
  return *this;
}

SafetensorsFile::~SafetensorsFile() {
  if (map_ != nullptr) ::munmap(map_, map_bytes_);
}

const TensorView* SafetensorsFile::Find(std::string_view name) const {
  for (const TensorView& tensor : tensors_) {
    if (tensor.name == name) return &tensor;
  }
  return nullptr;
}

const TensorView& SafetensorsFile::Expect(std::string_view name,
                                          std::initializer_list<int64_t> shape) const {
  const TensorView* tensor = Find(name);
  if (tensor == nullptr) Fail(path_, ReaderError::Reason::kMissingTensor, std::string(name));
  if (!std::equal(tensor->shape.begin(), tensor->shape.end(), shape.begin(), shape.end())) {
    Fail(path_, ReaderError::Reason::kBadShape, std::string(name));
  }
  return *tensor;
}

std::vector<float> ToFloat(const TensorView& tensor) {
  const size_t count = tensor.bytes / DTypeBytes(tensor.dtype);
  std::vector<float> out(count);
  switch (tensor.dtype) {
    case DType::kF32:
      std::memcpy(out.data(), tensor.data, tensor.bytes);
      break;
    case DType::kF16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t h;
        std::memcpy(&h, tensor.data + 2 * i, 2);
        out[i] = HalfToFloat(h);
      }
      break;
    case DType::kBF16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t h;
        std::memcpy(&h, tensor.data + 2 * i, 2);
        const uint32_t bits = static_cast<uint32_t>(h) << 16;
        std::memcpy(&out[i], &bits, 4);
      }
      break;
  }
  return out;
}

const float* AsFloat(const TensorView& tensor) {
  if (tensor.dtype != DType::kF32) return nullptr;
  if (reinterpret_cast<uintptr_t>(tensor.data) % alignof(float) != 0) return nullptr;
  return reinterpret_cast<const float*>(tensor.data);
}

}  // namespace sorvanel::reader
