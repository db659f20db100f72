// The weights: safetensors files written here from tables of tensors and read back, damaged
// and hostile files refused with the reason and the tensor, F16 and BF16 widened exactly,
// config.json of both families, the encoder's tensors bound under both families' names, and
// the real models from the Hub cache.
#include "reader/safetensors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "reader/bert_weights.h"
#include "reader/error.h"
#include "reader/model_config.h"
#include "support/hub_cache.h"
#include "support/recording_host.h"

namespace sorvanel::reader {
namespace {

using sorvanel::testing::TempDir;
using Reason = ReaderError::Reason;

// One tensor of a file to write: its header entry and its bytes.
struct Tensor {
  // Pasted between quotes as it stands, with no JSON escaping, so a name must hold no quote or
  // backslash.
  std::string name;
  // The text that goes into the header, not a DType, so a test can write a dtype the encoder
  // refuses, such as I32.
  std::string dtype;
  std::vector<int64_t> shape;
  // The length of these bytes, not the shape, sets the entry's data_offsets. A table whose bytes
  // don't fit its shape is therefore written as given, and the mismatch is left for the reader to
  // find.
  std::string bytes;
};

// Takes bits 8i to 8i+7 for byte i, so the result doesn't depend on the host's byte order: 100
// gives 64 00 00 00 00 00 00 00 in hex. This is the header size a safetensors file starts with.
std::string LittleEndian64(uint64_t n) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return bytes;
}

// Copies the floats in the host's byte order. The format is little-endian, so the tables built
// with this read back as written on a little-endian host. An empty list gives an empty string.
std::string Floats(std::initializer_list<float> values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// Takes raw 16-bit patterns rather than numbers, so it serves F16 and BF16 alike: the same 0x3f80
// is 1.0 as BF16 and something else as F16. On a little-endian host 0x3c00 becomes the bytes 00
// 3c.
std::string Halves(std::initializer_list<uint16_t> values) {
  std::string bytes(values.size() * 2, '\0');
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// {2, 3} gives [2,3], and an empty shape gives [], which is how a scalar is written.
std::string ShapeJson(const std::vector<int64_t>& shape) {
  std::string json = "[";
  for (size_t i = 0; i < shape.size(); ++i) json += (i ? "," : "") + std::to_string(shape[i]);
  return json + "]";
}

// The file: tensors laid out one after another in table order, the header padded with
// spaces as the reference writer pads it, so that the data area starts at a multiple of 8,
// then `shift` more spaces (to misalign the data on purpose).
std::string SafetensorsBytes(const std::vector<Tensor>& tensors, size_t shift = 0,
                             const std::string& metadata = R"({"format":"pt"})") {
  // The metadata comes first and is always written, so each tensor entry can start with a comma,
  // the first one included. The argument is spliced in as raw JSON.
  std::string header = "{\"__metadata__\":" + metadata;
  std::string data;
  for (const auto& t : tensors) {
    // Offsets count from the start of the data area, not of the file. The size of `data` before
    // this tensor's bytes are added is where it begins: a 24-byte tensor followed by a 4-byte one
    // gets [0,24] and [24,28].
    header += ",\"" + t.name + "\":{\"dtype\":\"" + t.dtype + "\",\"shape\":" + ShapeJson(t.shape) +
              ",\"data_offsets\":[" + std::to_string(data.size()) + "," +
              std::to_string(data.size() + t.bytes.size()) + "]}";
    // Must follow the header entry above, which reads the size of `data` as this tensor's start.
    data += t.bytes;
  }
  header += "}";
  // A header of 61 bytes gets (8 - 5) % 8 = 3 spaces; one already at a multiple of 8 gets (8 - 0)
  // % 8 = 0, which is what the outer remainder is for. The size field before the header is 8 bytes
  // itself, so it doesn't change the alignment: with shift 2 the data starts at 2 modulo 8.
  header.append((8 - header.size() % 8) % 8 + shift, ' ');
  return LittleEndian64(header.size()) + header + data;
}

// A file of this header text over these data bytes.
std::string WithHeader(const std::string& header, const std::string& data = std::string(16, 'x')) {
  // Adds no padding and states the header's true size, so the header's text is the one thing a
  // case varies. The default 16 data bytes are the room the offsets in the tables below are
  // measured against: [0,16] fits and [16,24] is past the end.
  return LittleEndian64(header.size()) + header + data;
}

// Runs `open` and checks the ReaderError it must throw.
void ExpectBadModel(const std::function<void()>& open, Reason reason, const std::string& path,
                    const std::string& subject) {
  // Only ReaderError is caught. Another exception type escapes to the test framework, which
  // reports it as a failure of the test.
  try {
    open();
    ADD_FAILURE() << "no error";
  } catch (const ReaderError& e) {
    EXPECT_EQ(e.kind(), ReaderError::Kind::kBadModel) << e.what();
    // Compared as ints so that a mismatch prints two readable numbers next to the error's own
    // text.
    EXPECT_EQ(static_cast<int>(e.reason()), static_cast<int>(reason)) << e.what();
    EXPECT_EQ(e.path(), path) << e.what();
    EXPECT_EQ(e.subject(), subject) << e.what();
  }
}

// The table is out of name order and holds one tensor of a dtype the encoder can't use. The test
// pins down that tensors() comes back sorted by name without that one, and that Find, Expect and
// ToFloat agree on the rest.
TEST(SafetensorsTest, ReadsEveryTensorAsWritten) {
  TempDir dir;
  // Laid out one after another, these take bytes 0 to 24, 24 to 28, 28 to 32, 32 to 36, 36 to 36
  // and 36 to 52. The empty tensor thus shares its offset with the start of the next one, which
  // must not count as an overlap.
  const std::vector<Tensor> table = {
      {"matrix", "F32", {2, 3}, Floats({1, 2, 3, 4, 5, 6})},
      {"half", "F16", {2}, Halves({0x3c00, 0xc000})},
      {"brain", "BF16", {1, 2}, Halves({0x3f80, 0x4049})},
      {"scalar", "F32", {}, Floats({7})},
      {"empty", "F32", {0, 4}, ""},
      {"position_ids", "I64", {1, 2}, std::string(16, '\0')},
  };
  const auto path = dir.Write("model.safetensors", SafetensorsBytes(table));
  const SafetensorsFile file = SafetensorsFile::Open(path);

  // In name order, because the loop below matches entry i with file.tensors()[i]. BF16 0x4049 is
  // the upper half of the float 0x40490000: 2 x 1.5703125 = 3.140625.
  const struct {
    const char* name;
    DType dtype;
    std::vector<int64_t> shape;
    std::vector<float> values;
  } expected[] = {
      {"brain", DType::kBF16, {1, 2}, {1.0f, 3.140625f}},
      {"empty", DType::kF32, {0, 4}, {}},
      {"half", DType::kF16, {2}, {1.0f, -2.0f}},
      {"matrix", DType::kF32, {2, 3}, {1, 2, 3, 4, 5, 6}},
      {"scalar", DType::kF32, {}, {7}},
  };
  // An ASSERT, since the loop indexes tensors() by the size of the table here. position_ids is the
  // sixth tensor written and isn't listed.
  ASSERT_EQ(file.tensors().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const TensorView& t = file.tensors()[i];
    EXPECT_EQ(t.name, expected[i].name);
    // The same address, not just an equal tensor: Find hands out a pointer to the entry in
    // tensors(), so the two ways of reaching a tensor can be compared by pointer.
    EXPECT_EQ(file.Find(expected[i].name), &t);
    EXPECT_EQ(t.dtype, expected[i].dtype);
    EXPECT_EQ(t.shape, expected[i].shape);
    // An empty shape has one element and {0, 4} has none, so a scalar and an empty tensor must not
    // be confused.
    EXPECT_EQ(t.elements(), static_cast<int64_t>(expected[i].values.size()));
    EXPECT_EQ(ToFloat(t), expected[i].values);
  }
  EXPECT_EQ(file.Find("absent"), nullptr);
  EXPECT_EQ(file.metadata(), (std::vector<std::pair<std::string, std::string>>{{"format", "pt"}}));
  EXPECT_EQ(file.Expect("matrix", {2, 3}).name, "matrix");
  // Both wrong shapes have the 6 elements of the real one. Expect must compare dimension by
  // dimension and also the number of dimensions, since an element count alone would accept a
  // transposed matrix.
  ExpectBadModel([&] { file.Expect("matrix", {3, 2}); }, Reason::kBadShape, path, "matrix");
  ExpectBadModel([&] { file.Expect("matrix", {2, 3, 1}); }, Reason::kBadShape, path, "matrix");
  ExpectBadModel([&] { file.Expect("absent", {1}); }, Reason::kMissingTensor, path, "absent");
  // The I64 buffer lets the file open; asking for it is the fault.
  ExpectBadModel([&] { file.Find("position_ids"); }, Reason::kBadDtype, path, "position_ids");
  // The shape asked for is the right one, so the dtype is the only thing left to report.
  ExpectBadModel(
      [&] {
        file.Expect("position_ids", {1, 2});
      },
      Reason::kBadDtype, path, "position_ids");
}

// BertWeights holds plain TensorView pointers, so code that moves a SafetensorsFile after taking
// views relies on the entries staying at their addresses.
TEST(SafetensorsTest, ViewsOutliveAMove) {
  TempDir dir;
  const auto path =
      dir.Write("m.safetensors", SafetensorsBytes({{"a", "F32", {2}, Floats({1, 2})}}));
  SafetensorsFile first = SafetensorsFile::Open(path);
  const TensorView* view = first.Find("a");
  // From here on `first` is moved from and isn't used again; the view taken from it must now be
  // found in `second`.
  SafetensorsFile second = std::move(first);
  EXPECT_EQ(second.Find("a"), view);
  SafetensorsFile third = SafetensorsFile::Open(path);
  // The target already has a file of its own open, so this takes move assignment over a live
  // object, not over an empty one. Reading the values afterwards goes through to the data bytes,
  // which the pointer comparison above doesn't.
  third = std::move(second);
  EXPECT_EQ(ToFloat(*third.Find("a")), (std::vector<float>{1, 2}));
}

// F32 data is used in place only where it is aligned; F16 data is read wherever it lies.
TEST(SafetensorsTest, AsFloatOnlyWhereAligned) {
  // The F32 tensor is first, so it starts exactly where the data area does, at a multiple of 8
  // plus the shift. The F16 tensor starts 12 bytes later, at an odd address for odd shifts. 1e-40
  // is a subnormal float, which a reader that flushes such values to zero would lose.
  TempDir dir;
  const std::vector<Tensor> table = {
      {"f32", "F32", {3}, Floats({0.5f, -1.5f, 1e-40f})},
      {"f16",
       "F16",
       {9},
       Halves({0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00})},
  };
  // Eight shifts cover each remainder modulo 8, so each possible misalignment of a 4-byte and a
  // 2-byte element comes up.
  for (size_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(shift);
    const auto path = dir.Write("m.safetensors", SafetensorsBytes(table, shift));
    const SafetensorsFile file = SafetensorsFile::Open(path);
    const TensorView& f32 = *file.Find("f32");
    const float* in_place = AsFloat(f32);
    // Floats need a multiple of 4, which leaves shifts 0 and 4. At the other shifts a null pointer
    // tells the caller to use ToFloat, which copies.
    if (shift % 4 == 0) {
      ASSERT_NE(in_place, nullptr);
      // Equal addresses show that nothing was copied, so the pointer is good only as long as the
      // file is open.
      EXPECT_EQ(static_cast<const void*>(in_place), static_cast<const void*>(f32.data));
      EXPECT_EQ(in_place[2], 1e-40f);
    } else {
      EXPECT_EQ(in_place, nullptr);
    }
    EXPECT_EQ(ToFloat(f32), (std::vector<float>{0.5f, -1.5f, 1e-40f}));
    // Null at each shift, aligned or not: F16 has to be widened, so there is no float array in the
    // file to point at.
    EXPECT_EQ(AsFloat(*file.Find("f16")), nullptr);
    EXPECT_EQ(ToFloat(*file.Find("f16")), std::vector<float>(9, 1.0f));
  }
}

// A half's value by its definition: (-1)^s x 2^(e-15) x 1.m, or 2^-14 x 0.m when e is 0.
float HalfByDefinition(uint16_t h) {
  // Works with integers and ldexp rather than bit shifts into a float, so it shares no method with
  // a routine that widens by moving bits and can serve as an independent check on one.
  const int sign = (h & 0x8000) ? -1 : 1;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  // An exponent of all ones is infinity with a zero mantissa and NaN otherwise. The NaN returned
  // here drops the sign and the payload, so callers check a NaN's sign against the half itself.
  if (exponent == 0x1f) {
    return mantissa == 0 ? sign * std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::quiet_NaN();
  }
  // 2^-14 x m/1024 is m x 2^-24, so 0x0001 gives 2^-24. For 0x8000 the product is -1 x 0.0, which
  // is -0, and the bitwise comparisons below depend on that sign.
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  // 1.m is (1024 + m)/1024, which takes 10 more off the exponent: e - 15 - 10. For 0x3c00, e is 15
  // and m is 0, giving 1024 x 2^-10 = 1; for 0xc000, e is 16, giving -(1024 x 2^-9) = -2.
  return sign * std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
}

// Every half there is, with three more so that the count is not a multiple of eight and
// the last few take the path after the vector loop.
TEST(SafetensorsTest, WidensEveryHalfExactly) {
  std::string bytes;
  std::vector<uint16_t> halves;
  // 65539 is 8 x 8192 + 3. The remainder wraps the last three back to 0x0000, 0x0001 and 0x0002,
  // so the tail holds a zero and two subnormals.
  for (uint32_t h = 0; h < 65536 + 3; ++h) halves.push_back(static_cast<uint16_t>(h % 65536));
  bytes.resize(halves.size() * 2);
  std::memcpy(bytes.data(), halves.data(), bytes.size());
  TempDir dir;
  // The shift of 2 puts the halves at an address that is a multiple of 2 but not of 4, so a loop
  // that needs wider alignment for its loads would show here.
  const auto path =
      dir.Write("h.safetensors",
                SafetensorsBytes({{"h", "F16", {static_cast<int64_t>(halves.size())}, bytes}}, 2));
  const SafetensorsFile file = SafetensorsFile::Open(path);
  const std::vector<float> widened = ToFloat(*file.Find("h"));
  // The loop below indexes `widened` by the size of `halves`, so a difference in size has to stop
  // the test.
  ASSERT_EQ(widened.size(), halves.size());
  // The checks inside are ASSERTs: the first wrong half ends the test instead of printing up to
  // 65539 failures.
  for (size_t i = 0; i < halves.size(); ++i) {
    const float expected = HalfByDefinition(halves[i]);
    // A NaN can't be compared bit for bit with the single NaN HalfByDefinition returns, and it
    // isn't equal to itself either. What is required of it is to stay a NaN and keep the half's
    // sign.
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(widened[i])) << std::hex << halves[i];
      ASSERT_EQ(std::signbit(widened[i]), (halves[i] & 0x8000) != 0) << std::hex << halves[i];
    } else {
      // Bit for bit, so that -0 stays -0.
      ASSERT_EQ(std::bit_cast<uint32_t>(widened[i]), std::bit_cast<uint32_t>(expected))
          << std::hex << halves[i] << " " << widened[i] << " " << expected;
    }
  }
}

// The portable routine on its own, which the vector loop leaves the last few halves to.
TEST(SafetensorsTest, PortableHalfRoutineWidensEveryHalfExactly) {
  // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop
  // wouldn't end.
  for (uint32_t h = 0; h < 65536; ++h) {
    const float widened = HalfToFloat(static_cast<uint16_t>(h));
    const float expected = HalfByDefinition(static_cast<uint16_t>(h));
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(widened)) << std::hex << h;
      // The sign comes from the half, since HalfByDefinition returns the same NaN for both signs.
      ASSERT_EQ(std::signbit(widened), (h & 0x8000) != 0) << std::hex << h;
    } else {
      ASSERT_EQ(std::bit_cast<uint32_t>(widened), std::bit_cast<uint32_t>(expected))
          << std::hex << h;
    }
  }
}

// Known patterns with values written out by hand, which hold even if HalfByDefinition were wrong,
// and the one place here where BF16's special values are widened.
TEST(SafetensorsTest, WidensNamedHalvesAndBFloats) {
  const float inf = std::numeric_limits<float>::infinity();
  // Some worked out: F16 0x7bff has exponent 30 and mantissa 1023, so 2047 x 2^5 = 65504. F16
  // 0x3555 has exponent 13 and mantissa 341, so 1365 x 2^-12 = 0.333251953125. BF16 0x0001 is the
  // float 0x00010000, a subnormal of 65536 x 2^-149 = 2^-133.
  const struct {
    const char* dtype;
    uint16_t bits;
    float value;
  } cases[] = {
      {"F16", 0x3c00, 1.0f},
      {"F16", 0xc000, -2.0f},
      {"F16", 0x7bff, 65504.0f},
      {"F16", 0x0400, std::ldexp(1.0f, -14)},
      {"F16", 0x0001, std::ldexp(1.0f, -24)},
      {"F16", 0x03ff, std::ldexp(1023.0f, -24)},
      {"F16", 0x8000, -0.0f},
      {"F16", 0x7c00, inf},
      {"F16", 0xfc00, -inf},
      {"F16", 0x3555, 0.333251953125f},
      {"BF16", 0x3f80, 1.0f},
      {"BF16", 0xc000, -2.0f},
      {"BF16", 0x4049, 3.140625f},
      {"BF16", 0x0001, std::ldexp(1.0f, -133)},
      {"BF16", 0x8000, -0.0f},
      {"BF16", 0x7f80, inf},
      {"BF16", 0xff80, -inf},
      {"BF16", 0x7f7f, 3.38953139e38f},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dtype) + " " + std::to_string(c.bits));
    const auto path =
        dir.Write("v.safetensors", SafetensorsBytes({{"v", c.dtype, {1}, Halves({c.bits})}}));
    // The file is a temporary that lives to the end of this statement. That is long enough because
    // ToFloat returns a vector of its own; a TensorView pointer kept from here would dangle.
    const std::vector<float> value = ToFloat(*SafetensorsFile::Open(path).Find("v"));
    ASSERT_EQ(value.size(), 1u);
    // Compared as bits because -0.0f == 0.0f is true, so the two 0x8000 rows would pass with the
    // sign lost.
    EXPECT_EQ(std::bit_cast<uint32_t>(value[0]), std::bit_cast<uint32_t>(c.value)) << value[0];
  }
  // NaNs are kept out of the table above since its comparison wants one exact pattern, and here
  // any NaN will do.
  for (const char* dtype : {"F16", "BF16"}) {
    SCOPED_TRACE(dtype);
    // Exponent all ones and the top mantissa bit set, in each format's own layout. The std::string
    // makes this a comparison of text; two const char* would compare addresses.
    const uint16_t nan = dtype == std::string("F16") ? 0x7e00 : 0x7fc0;
    const auto path =
        dir.Write("v.safetensors", SafetensorsBytes({{"v", dtype, {1}, Halves({nan})}}));
    EXPECT_TRUE(std::isnan(ToFloat(*SafetensorsFile::Open(path).Find("v"))[0]));
  }
}

// Each row has one fault and states both the reason and the subject, so the table also fixes which
// check speaks first when a file is wrong in more than one way.
TEST(SafetensorsTest, RefusesDamagedFiles) {
  // A sound entry without the outer braces, to be spliced into larger headers. It takes bytes 0 to
  // 8, so a second entry at [4,12] overlaps it.
  const std::string tensor = R"("t":{"dtype":"F32","shape":[2],"data_offsets":[0,8]})";
  const std::string eight(8, 'x');
  const struct {
    const char* label;
    // The large numbers are picked to look right after wrapping. 4294967296 squared is 2^64, and
    // 4611686018427387904 floats are 2^64 bytes: both wrap to 0 and would match the empty range
    // [0,0]. For offsets [18446744073709551615,1], end minus begin wraps to 2, just what shape [2]
    // of U8 needs.
    std::string bytes;
    // A stated size of 10 MiB is reported as too large although the file is also far shorter than
    // that, while a stated size of 100 is reported as truncated. So the bound is checked before
    // the length, and nothing of the stated size needs to be allocated first.
    Reason reason;
    // Empty while the fault lies with the file or the header as a whole, and the entry's name once
    // it lies within one entry. Where two entries claim the same bytes, the later one in the
    // header is named.
    const char* subject;
  } cases[] = {
      {"empty", "", Reason::kTruncated, ""},
      {"shorter than the size", "\x02\x00\x00", Reason::kTruncated, ""},
      {"header past the end", LittleEndian64(100) + "{}", Reason::kTruncated, ""},
      {"header one byte past the end", LittleEndian64(3) + "{}", Reason::kTruncated, ""},
      {"header over the bound", LittleEndian64(uint64_t{200} << 20) + "{}", Reason::kHeaderTooLarge,
       ""},
      {"header size all ones", LittleEndian64(~uint64_t{0}) + "{}", Reason::kHeaderTooLarge, ""},
      // Once said as "Out of memory".
      {"a 10 MB header", LittleEndian64(uint64_t{10} << 20) + "{}", Reason::kHeaderTooLarge, ""},
      {"header not JSON", WithHeader("not json"), Reason::kBadHeader, ""},
      {"header cut short", WithHeader("{\"t\":{\"dtype\":"), Reason::kBadHeader, ""},
      {"header an array", WithHeader("[1,2]"), Reason::kBadHeader, ""},
      {"header a string", WithHeader("\"t\""), Reason::kBadHeader, ""},
      {"header empty", WithHeader(""), Reason::kBadHeader, ""},
      {"header of NUL bytes", WithHeader(std::string(8, '\0')), Reason::kBadHeader, ""},
      {"header nested deep", WithHeader(std::string(5000, '[') + std::string(5000, ']')),
       Reason::kBadHeader, ""},
      {"object nested deep",
       WithHeader(R"({"t":{"dtype":{"a":{"b":{"c":{"d":{"e":{"f":{"g":{}}}}}}}}}})"),
       Reason::kBadHeader, ""},
      {"entry not an object", WithHeader(R"({"t":[1]})"), Reason::kBadHeader, "t"},
      {"no dtype", WithHeader(R"({"t":{"shape":[2],"data_offsets":[0,8]}})"), Reason::kBadHeader,
       "t"},
      {"no shape", WithHeader(R"({"t":{"dtype":"F32","data_offsets":[0,8]}})"), Reason::kBadHeader,
       "t"},
      {"no offsets", WithHeader(R"({"t":{"dtype":"F32","shape":[2]}})"), Reason::kBadHeader, "t"},
      {"three offsets", WithHeader(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[0,8,8]}})"),
       Reason::kBadHeader, "t"},
      {"offsets an object", WithHeader(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":{}}})"),
       Reason::kBadHeader, "t"},
      {"dtype a number", WithHeader(R"({"t":{"dtype":4,"shape":[2],"data_offsets":[0,8]}})"),
       Reason::kBadHeader, "t"},
      {"dtype unknown", WithHeader(R"({"t":{"dtype":"F99","shape":[2],"data_offsets":[0,8]}})"),
       Reason::kBadDtype, "t"},
      {"dtype in lower case",
       WithHeader(R"({"t":{"dtype":"f32","shape":[2],"data_offsets":[0,8]}})"), Reason::kBadDtype,
       "t"},
      {"shape negative", WithHeader(R"({"t":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})"),
       Reason::kBadHeader, "t"},
      {"shape fractional",
       WithHeader(R"({"t":{"dtype":"F32","shape":[2.0],"data_offsets":[0,8]}})"),
       Reason::kBadHeader, "t"},
      {"shape a string", WithHeader(R"({"t":{"dtype":"F32","shape":["2"],"data_offsets":[0,8]}})"),
       Reason::kBadHeader, "t"},
      {"shape beyond 64 bits",
       WithHeader(R"({"t":{"dtype":"F32","shape":[18446744073709551617],"data_offsets":[0,8]}})"),
       Reason::kBadHeader, "t"},
      {"shape product overflowing",
       WithHeader(R"({"t":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})"),
       Reason::kBadShape, "t"},
      {"shape bytes overflowing",
       WithHeader(R"({"t":{"dtype":"F32","shape":[4611686018427387904],"data_offsets":[0,0]}})"),
       Reason::kBadShape, "t"},
      {"dimension over int64",
       WithHeader(R"({"t":{"dtype":"U8","shape":[9223372036854775808,0],"data_offsets":[0,0]}})"),
       Reason::kBadShape, "t"},
      {"offsets reversed", WithHeader(R"({"t":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})"),
       Reason::kOutOfBounds, "t"},
      {"offset negative", WithHeader(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[-8,0]}})"),
       Reason::kBadHeader, "t"},
      {"offsets past the end",
       WithHeader(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[16,24]}})"),
       Reason::kTruncated, "t"},
      {"offset at 2^64 - 1",
       WithHeader(R"({"t":{"dtype":"U8","shape":[1],"data_offsets":[18446744073709551615,0]}})"),
       Reason::kOutOfBounds, "t"},
      {"offsets wrapping",
       WithHeader(R"({"t":{"dtype":"U8","shape":[2],"data_offsets":[18446744073709551615,1]}})"),
       Reason::kOutOfBounds, "t"},
      {"bytes fewer than the shape",
       WithHeader(R"({"t":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})"), Reason::kBadShape,
       "t"},
      {"bytes more than the shape",
       WithHeader(R"({"t":{"dtype":"F16","shape":[2],"data_offsets":[0,8]}})"), Reason::kBadShape,
       "t"},
      {"overlapping",
       WithHeader("{" + tensor + R"(,"u":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})"),
       Reason::kOutOfBounds, "u"},
      {"one inside another",
       WithHeader(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]},)"
                  R"("b":{"dtype":"U8","shape":[1],"data_offsets":[15,16]}})"),
       Reason::kOutOfBounds, "b"},
      {"inside one that ends further than the one before",
       WithHeader(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]},)"
                  R"("b":{"dtype":"U8","shape":[2],"data_offsets":[2,4]},)"
                  R"("c":{"dtype":"U8","shape":[3],"data_offsets":[5,8]}})"),
       Reason::kOutOfBounds, "b"},
      {"the same bytes twice",
       WithHeader("{" + tensor + R"(,"u":{"dtype":"I32","shape":[2],"data_offsets":[0,8]}})"),
       Reason::kOutOfBounds, "u"},
      {"metadata not an object", WithHeader(R"({"__metadata__":[1],)" + tensor + "}"),
       Reason::kBadHeader, "__metadata__"},
  };
  TempDir dir;
  // The same file is written anew for each row. SCOPED_TRACE adds the label to a failure, without
  // which the checks inside ExpectBadModel wouldn't tell the rows apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir.Write("bad.safetensors", c.bytes);
    ExpectBadModel([&] { SafetensorsFile::Open(path); }, c.reason, path.string(), c.subject);
  }
}

// Well-formed oddities the format allows: they open.
TEST(SafetensorsTest, OpensOddButSoundFiles) {
  // The counterpart of the table above: a stricter check added for damaged files must still let
  // these open. An empty tensor at [4,4] lies inside another's [0,8] but claims no byte, so it is
  // no overlap. The tensor at [4,8] leaves bytes 0 to 4 and 8 to 16 to nobody, and that is allowed
  // too.
  const struct {
    const char* label;
    std::string bytes;
    // What tensors() must list. Metadata doesn't count, and its value may even be a number rather
    // than a string.
    size_t tensors;
  } cases[] = {
      {"no tensors", WithHeader("{}", ""), 0},
      {"only metadata", WithHeader(R"({"__metadata__":{"a":"b","n":1}})", ""), 0},
      {"empty tensors anywhere",
       WithHeader(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[4,4]},)"
                  R"("b":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                  R"("c":{"dtype":"F32","shape":[3,0],"data_offsets":[16,16]}})"),
       3},
      {"a gap and bytes after the last tensor",
       WithHeader(R"({"b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})"), 1},
      {"trailing whitespace",
       WithHeader(R"({"b":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}}   )"
                  "\n"),
       1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir.Write("odd.safetensors", c.bytes);
    EXPECT_EQ(SafetensorsFile::Open(path).tensors().size(), c.tensors);
  }
  // A header of 60 000 tensors, 4 MB, within the bound: it opens (its parse took some
  // twenty seconds, quadratic in the tensors, while it checked the nesting).
  std::vector<Tensor> many;
  // Names are distinct and each tensor takes 4 bytes, so the entries run from [0,4] to
  // [239996,240000]. No time limit is asserted: a parse that grows with the square of the count
  // shows only as a slow test.
  for (int i = 0; i < 60000; ++i) {
    many.push_back({"t" + std::to_string(i), "F32", {1}, Floats({1})});
  }
  const auto path = dir.Write("many.safetensors", SafetensorsBytes(many));
  EXPECT_EQ(SafetensorsFile::Open(path).tensors().size(), 60000u);
}

// A file cut anywhere, inside its size, its header or its data, ends early.
TEST(SafetensorsTest, RefusesAFileCutAnywhere) {
  // The data is 16 + 6 + 2 = 24 bytes with no gap and nothing after the last tensor, so losing
  // even one byte at the end leaves "c" short. With spare bytes at the end, the longest cuts would
  // open without error.
  const std::string whole = SafetensorsBytes({
      {"a", "F32", {2, 2}, Floats({1, 2, 3, 4})},
      {"b", "F16", {3}, Halves({1, 2, 3})},
      {"c", "BF16", {1}, Halves({5})},
  });
  TempDir dir;
  // Stops one short of the full size; the last line of the test opens the whole file, to show that
  // the cuts are what the reader objected to.
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const auto path = dir.Write("cut.safetensors", whole.substr(0, size));
    // Written out instead of calling ExpectBadModel because the subject differs with the place of
    // the cut: none while the size or header is short, a tensor's name once the data is.
    try {
      SafetensorsFile::Open(path);
      ADD_FAILURE() << "opened";
    } catch (const ReaderError& e) {
      // A cut inside the header also leaves broken JSON. Truncated must win, so the length has to
      // be checked before the header is parsed.
      EXPECT_EQ(static_cast<int>(e.reason()), static_cast<int>(Reason::kTruncated)) << e.what();
      EXPECT_EQ(e.path(), path.string());
    }
  }
  EXPECT_EQ(SafetensorsFile::Open(dir.Write("whole.safetensors", whole)).tensors().size(), 3u);
}

TEST(SafetensorsTest, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo.safetensors";
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait forever.
  // A reader that doesn't look at the file type in time hangs the test here rather than failing
  // it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir.path() / "folder.safetensors";
  std::filesystem::create_directory(folder);
  // Only a path; the directory is new and nothing was written under this name.
  const auto missing = dir.path() / "model.safetensors";
  ExpectBadModel([&] { SafetensorsFile::Open(fifo); }, Reason::kNotRegularFile, fifo, "");
  ExpectBadModel([&] { SafetensorsFile::Open(folder); }, Reason::kNotRegularFile, folder, "");
  // A device that reads as empty. It has to be refused for its type, not reported as a truncated
  // file.
  ExpectBadModel([&] { SafetensorsFile::Open("/dev/null"); }, Reason::kNotRegularFile, "/dev/null",
                 "");
  // A missing file has its file name as subject, while the wrong file types above have none.
  ExpectBadModel([&] { SafetensorsFile::Open(missing); }, Reason::kMissingFile, missing,
                 "model.safetensors");
}

// --- config.json ---

constexpr const char* kTinyBert = R"({
  "hidden_act": "gelu", "hidden_size": 128, "intermediate_size": 512, "layer_norm_eps": 1e-12,
  "max_position_embeddings": 512, "model_type": "bert", "num_attention_heads": 2,
  "num_hidden_layers": 2, "pad_token_id": 0, "type_vocab_size": 2, "vocab_size": 30522})";

// This family has names of its own for the sizes and gives neither a layer norm epsilon nor a
// number of token types, so reading it also covers those defaults. The refusal tests replace exact
// pieces of this text, spacing included, so a change of layout here breaks them.
constexpr const char* kDistilBert = R"({
  "activation": "gelu", "architectures": ["DistilBertForMaskedLM"], "dim": 768,
  "hidden_dim": 3072, "max_position_embeddings": 512, "model_type": "distilbert",
  "n_heads": 12, "n_layers": 6, "pad_token_id": 0, "sinusoidal_pos_embds": false,
  "tie_weights_": true, "vocab_size": 30522})";

// The tiny BERT config with one field replaced (or removed, for an empty value).
std::string TinyBertWith(const std::string& field, const std::string& value) {
  // Edits the text rather than a parsed object, so a value can be anything at all, even what is
  // not valid for the field: "1e-300", "-128" or a quoted number.
  std::string json = kTinyBert;
  // Looks for the name with its quotes, so a field whose name is part of a longer one isn't taken
  // for it.
  const size_t at = json.find("\"" + field + "\"");
  // A field the config doesn't have is added at the end, in place of the closing brace, which must
  // be the last character of kTinyBert. This is how architectures and tie_word_embeddings get in.
  if (at == std::string::npos)
    return json.substr(0, json.size() - 1) + ", \"" + field + "\": " + value + "}";
  // The old value ends at the next comma or brace after the colon. That holds for numbers and
  // plain strings, which is all kTinyBert contains; an array or object there would be cut in the
  // middle.
  const size_t end = json.find_first_of(",}", json.find(':', at));
  if (value.empty()) {
    // The field and the comma after it, or before it when it is the last.
    if (json[end] == ',') return json.substr(0, at) + json.substr(end + 1);
    // vocab_size is the last field. Removing it cuts from the comma after type_vocab_size up to
    // the closing brace, so no comma is left dangling, which would make the file fail as bad JSON
    // instead of for the missing field.
    return json.substr(0, json.rfind(',', at)) + json.substr(end);
  }
  // Keeps the text on both sides: for pad_token_id and 3, the field becomes "pad_token_id": 3 and
  // the comma after it stays.
  return json.substr(0, at) + "\"" + field + "\": " + value + json.substr(end);
}

// Both families end up in the same ModelConfig fields although the files name them differently, so
// the code that binds weights can read one set of fields.
TEST(ModelConfigTest, ReadsBothFamilies) {
  TempDir dir;
  const ModelConfig bert = ModelConfig::Read(dir.Write("config.json", kTinyBert));
  EXPECT_EQ(bert.model_type, "bert");
  EXPECT_EQ(bert.vocab_size, 30522);
  EXPECT_EQ(bert.hidden_size, 128);
  EXPECT_EQ(bert.num_layers, 2);
  EXPECT_EQ(bert.num_heads, 2);
  // 128 / 2 = 64; the refusal tests make sure the division leaves no remainder.
  EXPECT_EQ(bert.head_size(), 64);
  EXPECT_EQ(bert.intermediate_size, 512);
  EXPECT_EQ(bert.max_positions, 512);
  EXPECT_EQ(bert.type_vocab_size, 2);
  EXPECT_FLOAT_EQ(bert.layer_norm_eps, 1e-12f);
  EXPECT_EQ(bert.activation, "gelu");
  EXPECT_EQ(bert.pad_token_id, 0);
  // kTinyBert doesn't mention tying, so this is the default.
  EXPECT_TRUE(bert.tie_word_embeddings);

  const ModelConfig distil = ModelConfig::Read(dir.Write("config.json", kDistilBert));
  EXPECT_EQ(distil.model_type, "distilbert");
  EXPECT_EQ(distil.vocab_size, 30522);
  EXPECT_EQ(distil.hidden_size, 768);
  EXPECT_EQ(distil.num_layers, 6);
  EXPECT_EQ(distil.num_heads, 12);
  EXPECT_EQ(distil.intermediate_size, 3072);
  EXPECT_EQ(distil.max_positions, 512);
  // Zero stands for a family without token type embeddings, in contrast to BERT's default of 2
  // when the field is left out.
  EXPECT_EQ(distil.type_vocab_size, 0);
  EXPECT_FLOAT_EQ(distil.layer_norm_eps, 1e-12f);
  EXPECT_TRUE(distil.tie_word_embeddings);
}

TEST(ModelConfigTest, DefaultsAndChoicesTheFileMayLeaveOut) {
  TempDir dir;
  const struct {
    const char* label;
    std::string json;
    // Looks at the one field its row changes. For the rows that add an architecture or a position
    // type, the point is that Read doesn't throw, and the check confirms an ordinary field.
    std::function<void(const ModelConfig&)> check;
  } cases[] = {
      {"no eps", TinyBertWith("layer_norm_eps", ""),
       [](const ModelConfig& c) { EXPECT_FLOAT_EQ(c.layer_norm_eps, 1e-12f); }},
      {"other eps", TinyBertWith("layer_norm_eps", "1e-5"),
       [](const ModelConfig& c) { EXPECT_FLOAT_EQ(c.layer_norm_eps, 1e-5f); }},
      {"no token types", TinyBertWith("type_vocab_size", ""),
       [](const ModelConfig& c) { EXPECT_EQ(c.type_vocab_size, 2); }},
      {"pad null", TinyBertWith("pad_token_id", "null"),
       [](const ModelConfig& c) { EXPECT_EQ(c.pad_token_id, 0); }},
      {"pad elsewhere", TinyBertWith("pad_token_id", "3"),
       [](const ModelConfig& c) { EXPECT_EQ(c.pad_token_id, 3); }},
      {"untied", TinyBertWith("tie_word_embeddings", "false"),
       [](const ModelConfig& c) { EXPECT_FALSE(c.tie_word_embeddings); }},
      {"masked LM", TinyBertWith("architectures", R"(["BertForMaskedLM"])"),
       [](const ModelConfig& c) { EXPECT_EQ(c.model_type, "bert"); }},
      {"pretraining", TinyBertWith("architectures", R"(["BertForPreTraining"])"),
       [](const ModelConfig& c) { EXPECT_EQ(c.model_type, "bert"); }},
      {"absolute positions", TinyBertWith("position_embedding_type", R"("absolute")"),
       [](const ModelConfig& c) { EXPECT_EQ(c.max_positions, 512); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.check(ModelConfig::Read(dir.Write("config.json", c.json)));
  }
}

TEST(ModelConfigTest, RefusesUnusableConfigsNamingTheField) {
  // Replaces the first occurrence of `from` in the DistilBERT config. If the text isn't there,
  // find returns npos and replace throws std::out_of_range, so a stale row fails loudly instead of
  // testing an unchanged config.
  const auto distil_with = [](const std::string& from, const std::string& to) {
    std::string json = kDistilBert;
    return json.replace(json.find(from), from.size(), to);
  };
  const struct {
    const char* label;
    // Several values sit right at an edge. hidden_size 4294967424 is 2^32 + 128, which would pass
    // as 128 if cut to 32 bits. pad_token_id 30522 is one past the last id, 30521. An epsilon of
    // 1e-300 is positive as a double and 0 as a float. 128 isn't divisible by 3, nor 768 by 7.
    std::string json;
    Reason reason;
    // For a bad field, its name as the file's family spells it: dim or n_heads for DistilBERT, not
    // BERT's hidden_size. For a wrong architecture it is the value found instead, such as roberta,
    // and empty when there is no model type to quote.
    const char* subject;
  } cases[] = {
      {"not JSON", "{\"vocab_size\": ", Reason::kBadConfig, ""},
      {"an array", "[1, 2]", Reason::kBadConfig, ""},
      {"empty", "", Reason::kBadConfig, ""},
      {"no model type", TinyBertWith("model_type", ""), Reason::kWrongArchitecture, ""},
      {"roberta", TinyBertWith("model_type", R"("roberta")"), Reason::kWrongArchitecture,
       "roberta"},
      {"model type a number", TinyBertWith("model_type", "1"), Reason::kBadConfig, "model_type"},
      {"a classifier", TinyBertWith("architectures", R"(["BertForSequenceClassification"])"),
       Reason::kWrongArchitecture, "BertForSequenceClassification"},
      {"the other family's head", TinyBertWith("architectures", R"(["DistilBertForMaskedLM"])"),
       Reason::kWrongArchitecture, "DistilBertForMaskedLM"},
      {"architectures a string", TinyBertWith("architectures", R"("BertForMaskedLM")"),
       Reason::kBadConfig, "architectures"},
      {"no vocabulary", TinyBertWith("vocab_size", ""), Reason::kBadConfig, "vocab_size"},
      {"vocabulary zero", TinyBertWith("vocab_size", "0"), Reason::kBadConfig, "vocab_size"},
      {"vocabulary huge", TinyBertWith("vocab_size", "2000000"), Reason::kBadConfig, "vocab_size"},
      {"vocabulary beyond 64 bits", TinyBertWith("vocab_size", "99999999999999999999"),
       Reason::kBadConfig, "vocab_size"},
      {"hidden missing", TinyBertWith("hidden_size", ""), Reason::kBadConfig, "hidden_size"},
      {"hidden negative", TinyBertWith("hidden_size", "-128"), Reason::kBadConfig, "hidden_size"},
      {"hidden a string", TinyBertWith("hidden_size", R"("128")"), Reason::kBadConfig,
       "hidden_size"},
      {"hidden fractional", TinyBertWith("hidden_size", "128.5"), Reason::kBadConfig,
       "hidden_size"},
      {"hidden over 2^31", TinyBertWith("hidden_size", "4294967424"), Reason::kBadConfig,
       "hidden_size"},
      {"no layers", TinyBertWith("num_hidden_layers", "0"), Reason::kBadConfig,
       "num_hidden_layers"},
      {"heads not dividing", TinyBertWith("num_attention_heads", "3"), Reason::kBadConfig,
       "num_attention_heads"},
      {"heads zero", TinyBertWith("num_attention_heads", "0"), Reason::kBadConfig,
       "num_attention_heads"},
      {"heads over hidden", TinyBertWith("num_attention_heads", "256"), Reason::kBadConfig,
       "num_attention_heads"},
      {"intermediate missing", TinyBertWith("intermediate_size", ""), Reason::kBadConfig,
       "intermediate_size"},
      {"positions missing", TinyBertWith("max_position_embeddings", ""), Reason::kBadConfig,
       "max_position_embeddings"},
      {"positions absurd", TinyBertWith("max_position_embeddings", "200000"), Reason::kBadConfig,
       "max_position_embeddings"},
      {"token types negative", TinyBertWith("type_vocab_size", "-1"), Reason::kBadConfig,
       "type_vocab_size"},
      {"eps zero", TinyBertWith("layer_norm_eps", "0"), Reason::kBadConfig, "layer_norm_eps"},
      {"eps negative", TinyBertWith("layer_norm_eps", "-1e-12"), Reason::kBadConfig,
       "layer_norm_eps"},
      {"eps below float", TinyBertWith("layer_norm_eps", "1e-300"), Reason::kBadConfig,
       "layer_norm_eps"},
      {"eps a string", TinyBertWith("layer_norm_eps", R"("1e-12")"), Reason::kBadConfig,
       "layer_norm_eps"},
      {"pad outside the vocabulary", TinyBertWith("pad_token_id", "30522"), Reason::kBadConfig,
       "pad_token_id"},
      {"relu", TinyBertWith("hidden_act", R"("relu")"), Reason::kBadConfig, "hidden_act"},
      {"relative positions", TinyBertWith("position_embedding_type", R"("relative_key")"),
       Reason::kBadConfig, "position_embedding_type"},
      {"tie a string", TinyBertWith("tie_word_embeddings", R"("yes")"), Reason::kBadConfig,
       "tie_word_embeddings"},
      {"distil without dim", distil_with(R"("dim": 768,)", ""), Reason::kBadConfig, "dim"},
      {"distil with BERT's names only", distil_with(R"("dim": 768)", R"("hidden_size": 768)"),
       Reason::kBadConfig, "dim"},
      {"distil heads not dividing", distil_with(R"("n_heads": 12)", R"("n_heads": 7)"),
       Reason::kBadConfig, "n_heads"},
      {"distil no layers", distil_with(R"("n_layers": 6)", R"("n_layers": -6)"), Reason::kBadConfig,
       "n_layers"},
      {"distil ffn missing", distil_with(R"("hidden_dim": 3072,)", ""), Reason::kBadConfig,
       "hidden_dim"},
      {"distil tanh gelu", distil_with(R"("activation": "gelu")", R"("activation": "gelu_new")"),
       Reason::kBadConfig, "activation"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir.Write("config.json", c.json);
    ExpectBadModel([&] { ModelConfig::Read(path); }, c.reason, path.string(), c.subject);
  }
  // Even the folder is absent, which must be reported like a missing file, with the file name as
  // subject.
  const auto missing = dir.path() / "absent" / "config.json";
  ExpectBadModel([&] { ModelConfig::Read(missing); }, Reason::kMissingFile, missing.string(),
                 "config.json");
  // A directory given as the config is refused by its type, as with the weights.
  ExpectBadModel([&] { ModelConfig::Read(dir.path()); }, Reason::kNotRegularFile,
                 dir.path().string(), "");
}

// --- binding the encoder's tensors ---

// A made-up model small enough to write whole: V 7, H 4, 2 heads, I 6, P 5, 2 token types,
// 2 layers.
ModelConfig TinyConfig(const std::string& model_type) {
  ModelConfig config;
  config.model_type = model_type;
  config.vocab_size = 7;
  config.hidden_size = 4;
  config.num_heads = 2;
  config.num_layers = 2;
  config.intermediate_size = 6;
  config.max_positions = 5;
  // Zero for DistilBERT, as ModelConfig::Read gives it; Bind then leaves the token type view null.
  config.type_vocab_size = model_type == "bert" ? 2 : 0;
  return config;
}

struct NamedShape {
  // Full name in the file, prefix included. Tests find, remove and replace tensors by it, and it
  // is the subject expected in errors.
  std::string name;
  std::vector<int64_t> shape;
  bool needed = true;  // false: a tensor of the file the encoder does not use
};

// Every tensor of a family's masked LM as the reference library names it.
std::vector<NamedShape> FamilyTensors(const std::string& family, const std::string& prefix,
                                      const std::string& gamma, const std::string& beta) {
  // The same numbers as in TinyConfig. They are stated twice, so a change here needs the same
  // change there, or each Bind fails with a bad shape.
  const int64_t v = 7, h = 4, i = 6, p = 5, t = 2;
  std::vector<NamedShape> names;
  // Weights are stored output first: the layer from H 4 to I 6 has a weight of {6, 4} and a bias
  // of {6}.
  auto linear = [&](const std::string& block, int64_t out, int64_t in) {
    names.push_back({block + ".weight", {out, in}});
    names.push_back({block + ".bias", {out}});
  };
  // `gamma` and `beta` are the last parts of the two names, so one layout gives LayerNorm.weight
  // and LayerNorm.bias and another LayerNorm.gamma and LayerNorm.beta. Both have H elements, so
  // their shapes can't tell them apart; only the name can.
  auto norm = [&](const std::string& block) {
    names.push_back({block + "." + gamma, {h}});
    names.push_back({block + "." + beta, {h}});
  };
  names.push_back({prefix + "embeddings.word_embeddings.weight", {v, h}});
  names.push_back({prefix + "embeddings.position_embeddings.weight", {p, h}});
  if (family == "bert") {
    names.push_back({prefix + "embeddings.token_type_embeddings.weight", {t, h}});
  }
  norm(prefix + "embeddings.LayerNorm");
  // Two layers, to match num_layers in TinyConfig.
  for (int layer = 0; layer < 2; ++layer) {
    const std::string n = std::to_string(layer);
    // The roles are the same in both branches and in the same order: query, key, value, attention
    // output, its norm, the two feed-forward layers, the final norm. Only the names differ.
    if (family == "bert") {
      const std::string at = prefix + "encoder.layer." + n + ".";
      linear(at + "attention.self.query", h, h);
      linear(at + "attention.self.key", h, h);
      linear(at + "attention.self.value", h, h);
      linear(at + "attention.output.dense", h, h);
      norm(at + "attention.output.LayerNorm");
      linear(at + "intermediate.dense", i, h);
      linear(at + "output.dense", h, i);
      norm(at + "output.LayerNorm");
    } else {
      const std::string at = prefix + "transformer.layer." + n + ".";
      linear(at + "attention.q_lin", h, h);
      linear(at + "attention.k_lin", h, h);
      linear(at + "attention.v_lin", h, h);
      linear(at + "attention.out_lin", h, h);
      norm(at + "sa_layer_norm");
      linear(at + "ffn.lin1", i, h);
      linear(at + "ffn.lin2", h, i);
      norm(at + "output_layer_norm");
    }
  }
  // The prediction head's names carry no prefix in either family, unlike the pooler's, so a layout
  // without a prefix leaves them as they are. No decoder weight is listed, since these models
  // reuse the word embeddings.
  if (family == "bert") {
    linear("cls.predictions.transform.dense", h, h);
    norm("cls.predictions.transform.LayerNorm");
    names.push_back({"cls.predictions.bias", {v}});
    // Present in the file but not needed: Bind must succeed with or without these two.
    names.push_back({prefix + "pooler.dense.weight", {h, h}, false});
    names.push_back({"cls.seq_relationship.weight", {2, h}, false});
  } else {
    linear("vocab_transform", h, h);
    norm("vocab_layer_norm");
    names.push_back({"vocab_projector.bias", {v}});
  }
  return names;
}

// An empty shape gives 1, as a scalar has one element. Overflow isn't checked, so this is for the
// small shapes made up here.
int64_t Product(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (const int64_t d : shape) n *= d;
  return n;
}

// The file of these tensors, each filled with its own index so that a view shows which
// tensor it is; plus an I64 buffer the encoder never asks for.
std::string ModelBytes(const std::vector<NamedShape>& names) {
  std::vector<Tensor> tensors;
  for (size_t k = 0; k < names.size(); ++k) {
    std::string bytes;
    const float value = static_cast<float>(k);
    // The byte count follows from the shape, so a test that changes a shape still gets a file that
    // opens, and the fault is left for Bind to find.
    for (int64_t e = 0; e < Product(names[k].shape); ++e) {
      bytes.append(reinterpret_cast<const char*>(&value), 4);
    }
    tensors.push_back({names[k].name, "F32", names[k].shape, bytes});
  }
  // 1 x 5 elements of 8 bytes are 40 bytes. Open has to accept this dtype, as every test on these
  // files shows by getting past it.
  tensors.push_back({"position_ids", "I64", {1, 5}, std::string(40, '\0')});
  return SafetensorsBytes(tensors);
}

struct Layout {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* label;
  const char* family;
  // Includes its final dot, or is empty, because names are built by putting it directly in front.
  const char* prefix;
  // This and the next are the last name parts of a norm's scale and its offset.
  const char* gamma;
  const char* beta;
};

// googletest finds this by the argument's type and uses it when it describes a failing parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.label; }

// Runs each of its tests once per layout. Names and Config are built from the same parameter, so
// the file and the config always belong to the same family.
class BindTest : public ::testing::TestWithParam<Layout> {
 protected:
  std::vector<NamedShape> Names() const {
    return FamilyTensors(GetParam().family, GetParam().prefix, GetParam().gamma, GetParam().beta);
  }
  ModelConfig Config() const { return TinyConfig(GetParam().family); }
  // A new fixture is made for each test, so each gets its own directory. It outlives the files
  // opened in the test body, which are closed first.
  TempDir dir_;
};

TEST_P(BindTest, FindsEveryTensorByRole) {
  const auto names = Names();
  const auto path = dir_.Write("model.safetensors", ModelBytes(names));
  const SafetensorsFile file = SafetensorsFile::Open(path);
  // The views point into `file`, which must stay open as long as `w` is used. The path serves the
  // error messages.
  const BertWeights w = BertWeights::Bind(file, Config(), path);

  // Every view the encoder gets, with the name the reference library gives its role.
  const std::string p = GetParam().prefix;
  const std::string g = GetParam().gamma, b = GetParam().beta;
  const bool bert = std::string(GetParam().family) == "bert";
  // Layer 1 is checked rather than 0, because a binder that gave each layer the tensors of the
  // first would pass a check on layer 0.
  const std::string l1 = p + (bert ? "encoder.layer.1." : "transformer.layer.1.");
  // Stops here if the count is off; the table below indexes layers[1].
  ASSERT_EQ(w.layers.size(), 2u);
  // A mix of weights and biases from each block, so a swap between two roles shows up as a wrong
  // name even where the shapes agree, as they do for query, key and value.
  const std::pair<const TensorView*, std::string> roles[] = {
      {w.word_embeddings, p + "embeddings.word_embeddings.weight"},
      {w.position_embeddings, p + "embeddings.position_embeddings.weight"},
      {w.embedding_norm.weight, p + "embeddings.LayerNorm." + g},
      {w.embedding_norm.bias, p + "embeddings.LayerNorm." + b},
      {w.layers[1].query.weight,
       l1 + (bert ? "attention.self.query.weight" : "attention.q_lin.weight")},
      {w.layers[1].key.bias, l1 + (bert ? "attention.self.key.bias" : "attention.k_lin.bias")},
      {w.layers[1].value.weight,
       l1 + (bert ? "attention.self.value.weight" : "attention.v_lin.weight")},
      {w.layers[1].attention_output.weight,
       l1 + (bert ? "attention.output.dense.weight" : "attention.out_lin.weight")},
      {w.layers[1].attention_norm.weight,
       l1 + (bert ? "attention.output.LayerNorm." : "sa_layer_norm.") + g},
      {w.layers[1].ffn_in.weight, l1 + (bert ? "intermediate.dense.weight" : "ffn.lin1.weight")},
      {w.layers[1].ffn_out.bias, l1 + (bert ? "output.dense.bias" : "ffn.lin2.bias")},
      {w.layers[1].output_norm.bias, l1 + (bert ? "output.LayerNorm." : "output_layer_norm.") + b},
      {w.head_transform.weight,
       bert ? "cls.predictions.transform.dense.weight" : "vocab_transform.weight"},
      {w.head_norm.weight,
       (bert ? "cls.predictions.transform.LayerNorm." : "vocab_layer_norm.") + g},
      {w.decoder_bias, bert ? "cls.predictions.bias" : "vocab_projector.bias"},
      {w.decoder_weight, p + "embeddings.word_embeddings.weight"},
  };
  for (const auto& [view, name] : roles) {
    SCOPED_TRACE(name);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name, name);
    // The view is the file's own entry, not a copy of it.
    EXPECT_EQ(view, file.Find(name));
  }
  // The two feed-forward layers have transposed shapes, so this shows they weren't exchanged.
  EXPECT_EQ(w.layers[0].ffn_in.weight->shape, (std::vector<int64_t>{6, 4}));
  EXPECT_EQ(w.layers[0].ffn_out.weight->shape, (std::vector<int64_t>{4, 6}));
  // Goes with the last row of the table: tied means that decoder_weight is the word embedding
  // tensor itself.
  EXPECT_TRUE(w.decoder_tied);
  if (bert) {
    ASSERT_NE(w.token_type_embeddings, nullptr);
    EXPECT_EQ(w.token_type_embeddings->name, p + "embeddings.token_type_embeddings.weight");
  } else {
    // The code that uses the weights has to test this pointer, since DistilBERT has no such
    // tensor.
    EXPECT_EQ(w.token_type_embeddings, nullptr);
  }
}

// Each tensor the encoder needs, taken out of the file or given a wrong shape, is named.
TEST_P(BindTest, NamesEachMissingOrMisshapenTensor) {
  const auto names = Names();
  const ModelConfig config = Config();
  // One tensor at a time, so each error can be put down to it. The name expected is the one of the
  // layout in use: without LayerNorm.gamma the error must name gamma, not weight.
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k].name);
    auto without = names;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(k));
    const auto path = dir_.Write("model.safetensors", ModelBytes(without));
    {
      const SafetensorsFile file = SafetensorsFile::Open(path);
      if (names[k].needed) {
        ExpectBadModel([&] { BertWeights::Bind(file, config, path); }, Reason::kMissingTensor,
                       path.string(), names[k].name);
      } else {
        // Taking out the pooler or the next-sentence weight changes nothing for the encoder.
        EXPECT_NO_THROW(BertWeights::Bind(file, config, path));
      }
    }
    auto misshapen = names;
    // ModelBytes sizes the data from this shape: word embeddings of {7, 4} become {8, 4} with 128
    // bytes. The file is thus sound in itself, and only the comparison with the config can find
    // the fault.
    misshapen[k].shape[0] += 1;
    const auto path2 = dir_.Write("misshapen.safetensors", ModelBytes(misshapen));
    const SafetensorsFile file = SafetensorsFile::Open(path2);
    // For the tensors the encoder doesn't use, this only shows that the file opens; nothing is
    // asserted about binding it.
    if (names[k].needed) {
      ExpectBadModel([&] { BertWeights::Bind(file, config, path2); }, Reason::kBadShape,
                     path2.string(), names[k].name);
    }
  }
}

// A new naming scheme needs just a row here, and both tests above then run on it, provided
// FamilyTensors can produce its names.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BindTest,
    ::testing::Values(Layout{"BertWeightBias", "bert", "bert.", "weight", "bias"},
                      Layout{"BertGammaBeta", "bert", "bert.", "gamma", "beta"},
                      Layout{"BertNoPrefix", "bert", "", "weight", "bias"},
                      Layout{"DistilBert", "distilbert", "distilbert.", "weight", "bias"},
                      Layout{"DistilBertNoPrefix", "distilbert", "", "weight", "bias"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.label); });

TEST(BindDecoderTest, TiedOrItsOwnAsTheConfigSays) {
  TempDir dir;
  auto names = FamilyTensors("bert", "bert.", "weight", "bias");
  // The same shape as the word embeddings, {7, 4}, so the shape can't tell which of the two was
  // bound.
  names.push_back({"cls.predictions.decoder.weight", {7, 4}});
  const auto with_decoder = dir.Write("with.safetensors", ModelBytes(names));
  // Takes the decoder off again, so the two files differ in that one tensor.
  names.pop_back();
  const auto without = dir.Write("without.safetensors", ModelBytes(names));
  ModelConfig tied = TinyConfig("bert");
  ModelConfig untied = tied;
  untied.tie_word_embeddings = false;

  const SafetensorsFile file = SafetensorsFile::Open(with_decoder);
  // Untied and present: the decoder in the file is used.
  const BertWeights own = BertWeights::Bind(file, untied, with_decoder);
  EXPECT_EQ(own.decoder_weight->name, "cls.predictions.decoder.weight");
  EXPECT_FALSE(own.decoder_tied);
  // Tied as the reference library ties it: the file's own decoder is not used.
  const BertWeights tied_anyway = BertWeights::Bind(file, tied, with_decoder);
  // The same pointer, not a tensor with equal contents.
  EXPECT_EQ(tied_anyway.decoder_weight, tied_anyway.word_embeddings);
  EXPECT_TRUE(tied_anyway.decoder_tied);

  const SafetensorsFile bare = SafetensorsFile::Open(without);
  EXPECT_TRUE(BertWeights::Bind(bare, tied, without).decoder_tied);
  // Untied and absent has to be an error. Falling back to the word embeddings would give a model
  // that runs and predicts something else than its config describes.
  ExpectBadModel([&] { BertWeights::Bind(bare, untied, without); }, Reason::kMissingTensor,
                 without.string(), "cls.predictions.decoder.weight");
}

TEST(BindDecoderTest, TakesTheDecodersOwnBiasWhereTheFileKeepsIt) {
  TempDir dir;
  auto names = FamilyTensors("bert", "bert.", "weight", "bias");
  // Removes the usual name before adding the other, so the file has one bias and Bind must accept
  // the second name for it.
  std::erase_if(names, [](const NamedShape& n) { return n.name == "cls.predictions.bias"; });
  names.push_back({"cls.predictions.decoder.bias", {7}});
  const auto path = dir.Write("model.safetensors", ModelBytes(names));
  const SafetensorsFile file = SafetensorsFile::Open(path);
  // The BertWeights here is a temporary, but the view it gave points into `file`, which is still
  // open.
  EXPECT_EQ(BertWeights::Bind(file, TinyConfig("bert"), path).decoder_bias->name,
            "cls.predictions.decoder.bias");
}

TEST(BindDtypeTest, HalfWeightsBindAndOtherDtypesAreNamed) {
  TempDir dir;
  const auto names = FamilyTensors("distilbert", "distilbert.", "weight", "bias");
  for (const char* dtype : {"F16", "BF16", "I32"}) {
    SCOPED_TRACE(dtype);
    std::vector<Tensor> tensors;
    for (const auto& n : names) {
      // The bytes have to match the dtype, 4 per element for I32 and 2 for the halves, or Open
      // would already refuse the file for its shape.
      tensors.push_back({n.name, dtype, n.shape,
                         std::string(static_cast<size_t>(Product(n.shape)) *
                                         (dtype == std::string("I32") ? 4 : 2),
                                     '\0')});
    }
    const auto path = dir.Write("model.safetensors", SafetensorsBytes(tensors));
    const SafetensorsFile file = SafetensorsFile::Open(path);
    // An I32 file opens, and the refusal comes from Bind. All its tensors are wrong alike, and the
    // word embeddings are the one that gets named.
    if (dtype == std::string("I32")) {
      ExpectBadModel([&] { BertWeights::Bind(file, TinyConfig("distilbert"), path); },
                     Reason::kBadDtype, path.string(),
                     "distilbert.embeddings.word_embeddings.weight");
    } else {
      const BertWeights w = BertWeights::Bind(file, TinyConfig("distilbert"), path);
      // ffn_in is {6, 4}, so 24 zeros.
      EXPECT_EQ(ToFloat(*w.layers[1].ffn_in.weight), std::vector<float>(24, 0.0f));
    }
  }
}

// A NaN or an infinity anywhere in a tensor the encoder uses, in any of the three float
// formats, is refused naming that tensor; one in a tensor it leaves alone is not its concern.
TEST(BindDtypeTest, ATensorHoldingNanOrInfinityIsNamed) {
  TempDir dir;
  const auto names = FamilyTensors("bert", "bert.", "weight", "bias");
  const struct {
    const char* dtype;
    // Built with an explicit length, because most of these contain zero bytes and a string made
    // from the literal alone would end at the first one. Read back as little-endian, 00 00 c0 7f
    // is the NaN 0x7fc00000, 00 00 80 ff is minus infinity, 01 00 80 7f is a NaN with just its
    // lowest mantissa bit set, and F16 00 7c is infinity.
    std::string value;  // one element's little-endian bytes
    const char* tensor;
    // False rows must bind without an error. F32 0x7f7fffff and F16 0x7bff are one step below
    // infinity, so a check that is off by one pattern fails on them.
    bool refused;
  } cases[] = {
      {"F32", std::string("\x00\x00\xc0\x7f", 4), "bert.encoder.layer.1.output.dense.weight",
       true},
      {"F32", std::string("\x00\x00\x80\xff", 4), "bert.embeddings.word_embeddings.weight", true},
      {"F32", std::string("\x01\x00\x80\x7f", 4), "cls.predictions.bias", true},
      {"F16", std::string("\x00\x7c", 2), "bert.embeddings.LayerNorm.weight", true},
      {"F16", std::string("\x01\x7e", 2), "bert.encoder.layer.0.attention.self.key.bias", true},
      {"BF16", std::string("\x80\x7f", 2), "cls.predictions.transform.dense.weight", true},
      {"BF16", std::string("\xc1\xff", 2), "bert.embeddings.position_embeddings.weight", true},
      // The largest finite values are values.
      {"F32", std::string("\xff\xff\x7f\x7f", 4), "bert.encoder.layer.1.output.dense.weight",
       false},
      {"F16", std::string("\xff\x7b", 2), "bert.embeddings.LayerNorm.weight", false},
      // The pooler is not read.
      {"F32", std::string("\x00\x00\xc0\x7f", 4), "bert.pooler.dense.weight", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dtype) + " " + c.tensor);
    std::vector<Tensor> tensors;
    const size_t size = c.value.size();
    for (const auto& n : names) {
      // All the other elements are zero, and each tensor has the row's dtype, so the size of
      // `value` is the element size throughout.
      std::string bytes(static_cast<size_t>(Product(n.shape)) * size, '\0');
      // Puts the value in the last element, where a scan that stops early or leaves out the tail
      // after a vector loop would miss it.
      if (n.name == c.tensor) bytes.replace(bytes.size() - size, size, c.value);
      tensors.push_back({n.name, c.dtype, n.shape, bytes});
    }
    const auto path = dir.Write("model.safetensors", SafetensorsBytes(tensors));
    // Opening succeeds even with a NaN in the data; the values are looked at in Bind, which knows
    // which tensors are used.
    const SafetensorsFile file = SafetensorsFile::Open(path);
    if (c.refused) {
      ExpectBadModel([&] { BertWeights::Bind(file, TinyConfig("bert"), path); }, Reason::kBadValue,
                     path.string(), c.tensor);
    } else {
      EXPECT_NO_THROW(BertWeights::Bind(file, TinyConfig("bert"), path));
    }
  }
}

// --- the real models, from the Hub cache ---

struct RealModel {
  const char* label;
  const char* repo;
  int layers;
  int hidden;
  // The number tensors() lists, so an I64 buffer such as position_ids wouldn't be counted.
  size_t tensors;
  const char* word_embeddings;
  float word_1996[3];  // the word embedding of "the", its first three values
  float bias_1996;     // the decoder's bias for "the"
};

// Prints the repository's name in place of the struct's raw bytes when a test fails.
void PrintTo(const RealModel& model, std::ostream* out) { *out << model.repo; }

class RealModelTest : public ::testing::TestWithParam<RealModel> {};

TEST_P(RealModelTest, BindsTheHubsFiles) {
  const RealModel& m = GetParam();
  const auto folder = sorvanel::testing::CachedSnapshot(m.repo, "model.safetensors");
  // Skipped, not failed, so the suite also runs on a machine without the models. Each model is
  // looked up on its own, so one can run while the others are skipped.
  if (!folder) {
    GTEST_SKIP() << m.repo << " is not in the Hub cache " << sorvanel::testing::HubCacheFolder()
                 << "; download it with huggingface_hub to run this test";
  }
  // The lookup above asks only for model.safetensors. A snapshot without config.json makes Read
  // throw, and the test fails rather than being skipped.
  const ModelConfig config = ModelConfig::Read(*folder / "config.json");
  EXPECT_EQ(config.num_layers, m.layers);
  EXPECT_EQ(config.hidden_size, m.hidden);
  // The three models share one vocabulary size, so it isn't a field of the table.
  EXPECT_EQ(config.vocab_size, 30522);
  const auto path = *folder / "model.safetensors";
  const SafetensorsFile file = SafetensorsFile::Open(path);
  EXPECT_EQ(file.tensors().size(), m.tensors);
  const BertWeights w = BertWeights::Bind(file, config, path);
  EXPECT_EQ(w.word_embeddings->name, m.word_embeddings);
  EXPECT_TRUE(w.decoder_tied);
  EXPECT_EQ(w.layers.size(), static_cast<size_t>(m.layers));
  const float* words = AsFloat(*w.word_embeddings);
  // Not null only if the weights are F32 and their data is aligned for floats, so this also shows
  // that the real files can be used in place.
  ASSERT_NE(words, nullptr);
  // Rows are one token each: with a hidden size of 128, token 1996 starts at element 1996 x 128 =
  // 255488. A wrong row or a transposed matrix would give other numbers.
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(words[1996 * m.hidden + j], m.word_1996[j]);
  // Read through ToFloat, which doesn't depend on where the bias lies in the file. It has one
  // element per token, so the token's id is the index.
  EXPECT_FLOAT_EQ(ToFloat(*w.decoder_bias)[1996], m.bias_1996);
}

// The numbers belong to particular weights: if a repository's files change, its row has to be
// taken from them again. Between them the rows cover both families and layer counts of 2, 6 and
// 12.
INSTANTIATE_TEST_SUITE_P(
    Hub, RealModelTest,
    ::testing::Values(
        RealModel{"TinyBert",
                  "google/bert_uncased_L-2_H-128_A-2",
                  2,
                  128,
                  46,
                  "bert.embeddings.word_embeddings.weight",
                  {-0.04650338366627693f, 0.030091101303696632f, -0.03604918718338013f},
                  0.7772812247276306f},
        RealModel{"DistilBert",
                  "distilbert/distilbert-base-uncased",
                  6,
                  768,
                  105,
                  "distilbert.embeddings.word_embeddings.weight",
                  {-0.04634182155132294f, -0.009131134487688541f, 0.0016635091742500663f},
                  2.24786639213562f},
        RealModel{"BertBase",
                  "google-bert/bert-base-uncased",
                  12,
                  768,
                  206,
                  "bert.embeddings.word_embeddings.weight",
                  {-0.044595349580049515f, 0.006116097327321768f, -0.002162299817427993f},
                  2.2856812477111816f}),
    [](const ::testing::TestParamInfo<RealModel>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sorvanel::reader
