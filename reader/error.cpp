/*
 * Composes the English what() text of a ReaderError once, during construction, from the same
 * values the object then stores for its accessors.
 */
#include "reader/error.h"

namespace sorvanel::reader {
namespace {

std::string EnglishLine(ReaderError::Kind kind, ReaderError::Reason reason,
                        const std::string& path, const std::string& subject,
                        const std::string& detail) {
  std::string line = path + ": ";
  // There is no default, so a new Kind needs its own case here; without one the path would be
  // followed directly by the reason, subject or detail.
  switch (kind) {
    case ReaderError::Kind::kNoNetwork: line += "the model hub cannot be reached"; break;
    case ReaderError::Kind::kNotFound: line += "no such model on the hub"; break;
    case ReaderError::Kind::kTimeout: line += "the model hub did not answer in time"; break;
    case ReaderError::Kind::kOffline: line += "not in the cache and HF_HUB_OFFLINE is set"; break;
    case ReaderError::Kind::kChecksum: line += "the download does not match its checksum"; break;
    case ReaderError::Kind::kDisk: line += "the cache cannot be written"; break;
    case ReaderError::Kind::kCancelled: line += "cancelled"; break;
    case ReaderError::Kind::kBadModel: line += "not a usable model"; break;
  }
  if (reason != ReaderError::Reason::kNone) {
    // The number is the enumerator's position in Reason, so inserting one earlier renumbers those
    // after it. kMissingFile is 1: path "m" and subject "vocab.txt" give "m: not a usable model
    // (reason 1): vocab.txt".
    line += " (reason " + std::to_string(static_cast<int>(reason)) + ")";
  }
  if (!subject.empty()) line += ": " + subject;
  if (!detail.empty()) line += ": " + detail;
  return line;
}

}  // namespace

// The base class is initialised before the members, so EnglishLine reads the strings before they
// are moved from.
ReaderError::ReaderError(Kind kind, Reason reason, std::string path, std::string subject,
                         std::string detail)
    : std::runtime_error(EnglishLine(kind, reason, path, subject, detail)),
      kind_(kind),
      reason_(reason),
      path_(std::move(path)),
      subject_(std::move(subject)),
      detail_(std::move(detail)) {}

}  // namespace sorvanel::reader
