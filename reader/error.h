// The one error type of the reader: a model that cannot be fetched, found or read. It
// carries what went wrong as a kind and a reason with their subjects (the model's name, a
// path, a tensor's name) instead of finished prose, so that the command line and the window
// can say it in the user's language through their own catalogues; `detail` holds only
// text that comes from the system or a library (strerror, curl's error), which may stay as it
// is. what() gives an English line for logs and tests.
#pragma once

#include <stdexcept>
#include <string>

namespace sorvanel::reader {

class ReaderError : public std::runtime_error {
 public:
  enum class Kind {
    kNoNetwork,  // the Hub could not be reached (no route, DNS, refused, TLS)
    kNotFound,   // the Hub answered 404 (or 401/403: no such public model) for the model
    kTimeout,    // the Hub did not answer within HF_HUB_ETAG_TIMEOUT / HF_HUB_DOWNLOAD_TIMEOUT
    kOffline,    // HF_HUB_OFFLINE is set and the model is not in the cache
    kChecksum,   // a downloaded file's sha256 is not the Hub's ETag
    kDisk,       // the cache could not be written (full disk, permissions)
    kCancelled,  // the user cancelled a download or a reading
    kBadModel,   // a model folder or file that cannot be used: see Reason
  };

  // Why a model's files cannot be used (Kind::kBadModel); kNone for the other kinds.
  enum class Reason {
    kNone,
    kMissingFile,      // a file the model needs is not in its folder (subject: the file)
    kNotRegularFile,   // the path is a folder, a device or a FIFO
    kUnreadable,       // open or read failed (detail: strerror)
    kTruncated,        // the file ends before its header or its data say it should
    kBadHeader,        // the header is not the JSON object the format asks for
    kHeaderTooLarge,   // the header's stated size is over the bound
    kBadDtype,         // a tensor's dtype is not F32, F16 or BF16
    kBadShape,         // a tensor's shape disagrees with its bytes or config.json (subject: tensor)
    kOutOfBounds,      // a tensor's bytes lie outside the file or overlap (subject: tensor)
    kMissingTensor,    // a tensor the architecture needs is absent (subject: the tensor)
    kBadConfig,        // config.json is missing a field or holds an unusable value
    kWrongArchitecture,// not a BERT or DistilBERT masked language model
    kBadVocabulary,    // vocab.txt / tokenizer.json is empty, damaged or does not match
    kMissingVocabulary,// neither vocab.txt nor a WordPiece tokenizer.json is in the folder
    kBadValue,         // a tensor holds NaN or an infinity (subject: the tensor)
  };

  ReaderError(Kind kind, Reason reason, std::string path, std::string subject = {},
              std::string detail = {});

  Kind kind() const { return kind_; }
  Reason reason() const { return reason_; }
  // The model's name or the file's path the error is about.
  const std::string& path() const { return path_; }
  // What inside it: a file name, a tensor's name, a config field; may be empty.
  const std::string& subject() const { return subject_; }
  // The system's or a library's own text; may be empty.
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  Reason reason_;
  std::string path_;
  std::string subject_;
  std::string detail_;
};

}  // namespace sorvanel::reader
