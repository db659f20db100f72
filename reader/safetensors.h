// A safetensors file mapped into memory: an 8-byte little-endian header size, a JSON header
// that names each tensor with its dtype, shape and byte range, then the data area. Open
// checks every tensor once (its dtype, that its bytes are its shape times its element size,
// that they lie inside the data area and overlap no other tensor's), so that the views it
// hands out can be trusted without further checks. A SafetensorsFile is immutable after
// Open: several threads may call its const methods at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel::reader {

// The element types a model's weights may have; a file may also hold tensors of other
// safetensors dtypes (an I64 position_ids buffer), which are checked but never converted.
enum class DType { kF32, kF16, kBF16 };

// The bytes of one element of `dtype`.
size_t ElementSize(DType dtype);

// One tensor of a file: row-major, little-endian. `data` points into the file's mapping and
// stays valid while the SafetensorsFile that gave it lives (a move keeps it valid); it is
// aligned only as the file lays it out (see AsFloat).
struct TensorView {
  std::string name;
  DType dtype;
  std::vector<int64_t> shape;
  const std::byte* data;
  size_t bytes;

  // The product of the shape (1 for a scalar).
  int64_t elements() const { return static_cast<int64_t>(bytes / ElementSize(dtype)); }
};

class SafetensorsFile {
 public:
  // Maps the file read-only and checks its header and every tensor. Throws
  // ReaderError(kBadModel, reason, path, tensor) when the file is not a regular file
  // (kNotRegularFile), cannot be read (kUnreadable), ends early (kTruncated), has a header
  // over its bound or not in the format (kHeaderTooLarge, kBadHeader), a tensor of a dtype
  // that is no safetensors dtype (kBadDtype), whose bytes are not its shape's
  // (kBadShape) or lie outside the data area or over another tensor (kOutOfBounds).
  static SafetensorsFile Open(const std::filesystem::path& path);

  SafetensorsFile(SafetensorsFile&& other) noexcept;
  SafetensorsFile& operator=(SafetensorsFile&& other) noexcept;
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;
  ~SafetensorsFile();

  // The tensor called `name`, or nullptr when the file has none. A tensor the file holds in
  // a dtype other than F32, F16 or BF16 throws ReaderError(kBadModel, kBadDtype, path, name):
  // such tensors are tolerated only while nobody asks for them.
  const TensorView* Find(std::string_view name) const;

  // The tensor called `name` with exactly this shape. Throws ReaderError(kBadModel,
  // kMissingTensor / kBadShape / kBadDtype, path, name).
  const TensorView& Expect(std::string_view name, std::initializer_list<int64_t> shape) const;

  // Every F32, F16 and BF16 tensor, in name order.
  std::span<const TensorView> tensors() const { return tensors_; }

  // The header's "__metadata__" entries whose values are strings, in key order.
  const std::vector<std::pair<std::string, std::string>>& metadata() const { return metadata_; }

  const std::filesystem::path& path() const { return path_; }

 private:
  SafetensorsFile() = default;
  void Unmap();

  std::filesystem::path path_;
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  std::vector<TensorView> tensors_;  // sorted by name
  // Tensors of other safetensors dtypes: their names (sorted) and dtypes as the file says.
  std::vector<std::pair<std::string, std::string>> unconverted_;
  std::vector<std::pair<std::string, std::string>> metadata_;
};

// One IEEE half's value, widened exactly: the routine ToFloat uses where the processor has no
// F16C instruction, and for the last few elements where it has.
float HalfToFloat(uint16_t bits);

// The tensor's elements as floats: F32 copied, F16 and BF16 widened exactly (subnormals,
// infinities and NaNs kept).
std::vector<float> ToFloat(const TensorView& tensor);

// The tensor's F32 elements in place, without a copy, when it is F32 and its data is 4-byte
// aligned; nullptr otherwise (then the caller takes ToFloat's copy).
const float* AsFloat(const TensorView& tensor);

}  // namespace sorvanel::reader
