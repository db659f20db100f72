// A safetensors file mapped into memory: its header read once, every tensor's dtype, shape
// and bytes checked on Open, then the tensors read in place from the map. Move-only; the
// views stay valid while the file object lives. Const methods may be called from several
// threads at once.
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

enum class DType { kF32, kF16, kBF16 };

struct TensorView {
  std::string name;
  DType dtype;
  std::vector<int64_t> shape;
  const std::byte* data;
  size_t bytes;
};

class SafetensorsFile {
 public:
  // Maps the file and checks its header. Throws ReaderError (kBadModel) naming the path.
  static SafetensorsFile Open(const std::filesystem::path& path);

  SafetensorsFile(SafetensorsFile&& other) noexcept;
  SafetensorsFile& operator=(SafetensorsFile&& other) noexcept;
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;
  ~SafetensorsFile();

  // The tensor of that name, or nullptr.
  const TensorView* Find(std::string_view name) const;
  std::span<const TensorView> tensors() const { return tensors_; }
  // The tensor of that name with that shape; throws ReaderError kMissingTensor / kBadShape.
  const TensorView& Expect(std::string_view name, std::initializer_list<int64_t> shape) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  SafetensorsFile() = default;

  std::filesystem::path path_;
  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  std::vector<TensorView> tensors_;
};

// The tensor's values as floats (F16 and BF16 widened).
std::vector<float> ToFloat(const TensorView& tensor);
// The tensor's values in place when it is F32 (the data of a safetensors file is 8-byte
// aligned after its header only when the header's size keeps it so; a misaligned F32 tensor
// also gives nullptr); nullptr otherwise.
const float* AsFloat(const TensorView& tensor);

}  // namespace sorvanel::reader
