#include "reader/safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "reader/error.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace sorvanel::reader {
namespace {

static_assert(std::endian::native == std::endian::little,
              "tensors are used in place as the file stores them: little-endian");

using Kind = ReaderError::Kind;
using Reason = ReaderError::Reason;

// A BERT-family model's header is tens of kilobytes (bert-large's 400 tensors: some 40 kB);
// 8 MB leaves room for metadata two hundred times over, and its parse (some ten times its
// bytes) stays small. A header above it is a damaged size or not a model of that family.
constexpr uint64_t kMaxHeaderBytes = uint64_t{8} << 20;
// The header's JSON is an object of objects of arrays: anything deeper is not the format,
// and the bound keeps a hostile header from nesting without end.
constexpr int kMaxHeaderDepth = 8;

// A safetensors dtype: the three the model's weights may have, or another one of the
// format's, whose elements are checked for their size but never converted.
struct DTypeInfo {
  std::string_view name;
  size_t size;
  std::optional<DType> converted;
};

constexpr DTypeInfo kDTypes[] = {
    {"F32", 4, DType::kF32},      {"F16", 2, DType::kF16},      {"BF16", 2, DType::kBF16},
    {"F64", 8, std::nullopt},     {"I64", 8, std::nullopt},     {"U64", 8, std::nullopt},
    {"I32", 4, std::nullopt},     {"U32", 4, std::nullopt},     {"I16", 2, std::nullopt},
    {"U16", 2, std::nullopt},     {"I8", 1, std::nullopt},      {"U8", 1, std::nullopt},
    {"BOOL", 1, std::nullopt},    {"F8_E4M3", 1, std::nullopt}, {"F8_E5M2", 1, std::nullopt},
    {"F8_E8M0", 1, std::nullopt},
};

const DTypeInfo* FindDType(std::string_view name) {
  for (const auto& info : kDTypes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

[[noreturn]] void Fail(Reason reason, const std::filesystem::path& path, std::string subject = {},
                       std::string detail = {}) {
  throw ReaderError(Kind::kBadModel, reason, path.string(), std::move(subject), std::move(detail));
}

// The deepest nesting of arrays and objects in the JSON `text` (1 for a flat object), the
// brackets inside strings aside. Counted before the parse, whose own depth callback costs
// the time of the whole object at the end of each of its members: a header of 100 000
// tensors took more than a minute that way.
int NestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// A tensor as the header describes it, before it becomes a view.
struct Entry {
  std::string name;
  const DTypeInfo* dtype;
  std::vector<int64_t> shape;
  uint64_t begin, end;  // in the data area
};

// The header's numbers: JSON integers that are not negative. nlohmann keeps a literal
// beyond uint64 as a float, so that is refused here too.
bool ReadUnsigned(const nlohmann::json& value, uint64_t& out) {
  if (!value.is_number_unsigned()) return false;
  out = value.get<uint64_t>();
  return true;
}

Entry ReadEntry(const std::string& name, const nlohmann::json& value, uint64_t data_size,
                const std::filesystem::path& path) {
  if (!value.is_object()) Fail(Reason::kBadHeader, path, name);
  const auto dtype = value.find("dtype");
  const auto shape = value.find("shape");
  const auto offsets = value.find("data_offsets");
  if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
      offsets == value.end() || !offsets->is_array() || offsets->size() != 2) {
    Fail(Reason::kBadHeader, path, name);
  }
  Entry entry{name, FindDType(dtype->get_ref<const std::string&>()), {}, 0, 0};
  if (entry.dtype == nullptr) {
    Fail(Reason::kBadDtype, path, name, dtype->get<std::string>());
  }

  // The bytes the shape asks for, every product checked for overflow.
  uint64_t elements = 1;
  for (const auto& dim : *shape) {
    uint64_t n = 0;
    if (!ReadUnsigned(dim, n)) Fail(Reason::kBadHeader, path, name);
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        __builtin_mul_overflow(elements, n, &elements)) {
      Fail(Reason::kBadShape, path, name);
    }
    entry.shape.push_back(static_cast<int64_t>(n));
  }
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(elements, entry.dtype->size, &bytes)) {
    Fail(Reason::kBadShape, path, name);
  }

  if (!ReadUnsigned((*offsets)[0], entry.begin) || !ReadUnsigned((*offsets)[1], entry.end)) {
    Fail(Reason::kBadHeader, path, name);
  }
  if (entry.begin > entry.end) Fail(Reason::kOutOfBounds, path, name);
  if (entry.end > data_size) Fail(Reason::kTruncated, path, name);
  if (entry.end - entry.begin != bytes) Fail(Reason::kBadShape, path, name);
  return entry;
}

// No two tensors share a byte; empty tensors take none. Sorted by where they begin (ties in
// name order), each must begin at or after the furthest end before it.
void CheckNoOverlap(std::vector<const Entry*> entries, const std::filesystem::path& path) {
  std::erase_if(entries, [](const Entry* e) { return e->begin == e->end; });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* a, const Entry* b) { return a->begin < b->begin; });
  uint64_t furthest = 0;
  for (const Entry* entry : entries) {
    if (entry->begin < furthest) Fail(Reason::kOutOfBounds, path, entry->name);
    furthest = std::max(furthest, entry->end);
  }
}

#if defined(__x86_64__)
// Eight halves at a time with the F16C instruction, which widens exactly as HalfToFloat.
__attribute__((target("avx,f16c"))) size_t HalvesToFloatF16C(const std::byte* data, size_t count,
                                                             float* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(halves));
  }
  return i;
}

// F16C and AVX on the processor, and the system saving the AVX registers (compilers differ
// in which features __builtin_cpu_supports knows, so cpuid is read here).
bool HasF16C() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool f16c = (ecx & (1u << 29)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  if (!f16c || !avx || !osxsave) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return (xcr0_low & 0x6u) == 0x6u;  // SSE and AVX state
}
#endif

void HalvesToFloat(const std::byte* data, size_t count, float* out) {
  size_t done = 0;
#if defined(__x86_64__)
  static const bool has_f16c = HasF16C();
  if (has_f16c) done = HalvesToFloatF16C(data, count, out);
#endif
  for (size_t i = done; i < count; ++i) {
    uint16_t h;
    std::memcpy(&h, data + 2 * i, sizeof h);
    out[i] = HalfToFloat(h);
  }
}

// A bfloat16 is the top half of a float.
void BFloatsToFloat(const std::byte* data, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t b;
    std::memcpy(&b, data + 2 * i, sizeof b);
    out[i] = std::bit_cast<float>(static_cast<uint32_t>(b) << 16);
  }
}

// Closes a descriptor on every way out of Open.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1fu;
  uint32_t mantissa = h & 0x3ffu;
  uint32_t bits;
  if (exponent == 0x1f) {
    // Infinity or NaN, its payload kept.
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half, mantissa x 2^-24, is a normal float: shift its leading one up to
    // the implicit bit and lower the exponent by as much.
    uint32_t shifts = 0;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      ++shifts;
    }
    bits = sign | ((127 - 14 - shifts) << 23) | ((mantissa & 0x3ffu) << 13);
  }
  return std::bit_cast<float>(bits);
}

size_t ElementSize(DType dtype) {
  switch (dtype) {
    case DType::kF32:
      return 4;
    case DType::kF16:
      return 2;
    case DType::kBF16:
      return 2;
  }
  return 4;
}

SafetensorsFile SafetensorsFile::Open(const std::filesystem::path& path) {
  // A FIFO or a device is refused before it is opened: opening a FIFO would wait for a
  // writer. The descriptor's own type is checked again once it is open.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) Fail(Reason::kMissingFile, path, path.filename().string());
    Fail(Reason::kUnreadable, path, {}, std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) Fail(Reason::kNotRegularFile, path);
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) Fail(Reason::kUnreadable, path, {}, std::strerror(errno));
  if (fstat(fd.get(), &info) != 0) Fail(Reason::kUnreadable, path, {}, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) Fail(Reason::kNotRegularFile, path);

  const uint64_t file_size = static_cast<uint64_t>(info.st_size);
  if (file_size < 8) Fail(Reason::kTruncated, path);
  if (file_size > std::numeric_limits<size_t>::max()) Fail(Reason::kUnreadable, path);

  SafetensorsFile file;
  file.path_ = path;
  void* mapping = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapping == MAP_FAILED) Fail(Reason::kUnreadable, path, {}, std::strerror(errno));
  file.mapping_ = mapping;
  file.mapping_size_ = file_size;
  const auto* base = static_cast<const std::byte*>(mapping);

  uint64_t header_size = 0;
  std::memcpy(&header_size, base, sizeof header_size);
  if (header_size > kMaxHeaderBytes) Fail(Reason::kHeaderTooLarge, path);
  if (header_size > file_size - 8) Fail(Reason::kTruncated, path);
  const auto* header = reinterpret_cast<const char*>(base + 8);
  const std::byte* data = base + 8 + header_size;
  const uint64_t data_size = file_size - 8 - header_size;

  if (NestingDepth(std::string_view(header, header_size)) > kMaxHeaderDepth) {
    Fail(Reason::kBadHeader, path);
  }
  // The parsed header takes some ten times its bytes: when those are not to be had, the
  // header is too large for this program, which is what is said, not that memory ran out.
  std::vector<Entry> entries;
  try {
    const nlohmann::json json = nlohmann::json::parse(header, header + header_size, nullptr,
                                                      /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) Fail(Reason::kBadHeader, path);
    entries.reserve(json.size());
    for (const auto& [name, value] : json.items()) {
      if (name == "__metadata__") {
        if (!value.is_object()) Fail(Reason::kBadHeader, path, name);
        for (const auto& [key, text] : value.items()) {
          if (text.is_string()) file.metadata_.emplace_back(key, text.get<std::string>());
        }
        continue;
      }
      entries.push_back(ReadEntry(name, value, data_size, path));
    }
    std::vector<const Entry*> all;
    for (const auto& entry : entries) all.push_back(&entry);
    CheckNoOverlap(std::move(all), path);
  } catch (const std::bad_alloc&) {
    Fail(Reason::kHeaderTooLarge, path);
  }

  // nlohmann's object keeps its keys sorted, so the tensors come out in name order.
  for (auto& entry : entries) {
    if (entry.dtype->converted) {
      file.tensors_.push_back(TensorView{std::move(entry.name), *entry.dtype->converted,
                                         std::move(entry.shape), data + entry.begin,
                                         static_cast<size_t>(entry.end - entry.begin)});
    } else {
      file.unconverted_.emplace_back(std::move(entry.name), std::string(entry.dtype->name));
    }
  }
  // Every pass reads all the weights: have the kernel read them ahead.
  madvise(mapping, file_size, MADV_WILLNEED);
  return file;
}

SafetensorsFile::SafetensorsFile(SafetensorsFile&& other) noexcept
    : path_(std::move(other.path_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      tensors_(std::move(other.tensors_)),
      unconverted_(std::move(other.unconverted_)),
      metadata_(std::move(other.metadata_)) {}

SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    path_ = std::move(other.path_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    tensors_ = std::move(other.tensors_);
    unconverted_ = std::move(other.unconverted_);
    metadata_ = std::move(other.metadata_);
  }
  return *this;
}

SafetensorsFile::~SafetensorsFile() { Unmap(); }

void SafetensorsFile::Unmap() {
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  mapping_size_ = 0;
}

const TensorView* SafetensorsFile::Find(std::string_view name) const {
  const auto it = std::lower_bound(
      tensors_.begin(), tensors_.end(), name,
      [](const TensorView& t, std::string_view n) { return std::string_view(t.name) < n; });
  if (it != tensors_.end() && it->name == name) return &*it;
  const auto other = std::lower_bound(
      unconverted_.begin(), unconverted_.end(), name,
      [](const auto& t, std::string_view n) { return std::string_view(t.first) < n; });
  if (other != unconverted_.end() && other->first == name) {
    Fail(Reason::kBadDtype, path_, other->first, other->second);
  }
  return nullptr;
}

const TensorView& SafetensorsFile::Expect(std::string_view name,
                                          std::initializer_list<int64_t> shape) const {
  const TensorView* tensor = Find(name);
  if (tensor == nullptr) Fail(Reason::kMissingTensor, path_, std::string(name));
  if (!std::equal(tensor->shape.begin(), tensor->shape.end(), shape.begin(), shape.end())) {
    Fail(Reason::kBadShape, path_, std::string(name));
  }
  return *tensor;
}

std::vector<float> ToFloat(const TensorView& tensor) {
  const size_t count = tensor.bytes / ElementSize(tensor.dtype);
  std::vector<float> out(count);
  switch (tensor.dtype) {
    case DType::kF32:
      if (count > 0) std::memcpy(out.data(), tensor.data, tensor.bytes);
      break;
    case DType::kF16:
      HalvesToFloat(tensor.data, count, out.data());
      break;
    case DType::kBF16:
      BFloatsToFloat(tensor.data, count, out.data());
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
