// The window's language model for the context fit: looked for at start (so that the fit's
// check box can say when it is missing), read on the first fit-on run, then kept for the
// life of the window.
#pragma once

#include <memory>
#include <string>

#include "fit/language_model.h"

namespace sorvanel {

class FitModel {
 public:
  explicit FitModel(std::string path = std::string(fit::kDefaultModelPath));

  const std::string& path() const { return path_; }
  // True when a file lies at the path; it may still turn out unreadable.
  bool present() const;
  // The model, read on the first call. Throws fit::FitError when it cannot be read; a
  // later call tries again.
  const fit::LanguageModel& Get();

 private:
  std::string path_;
  std::unique_ptr<fit::LanguageModel> model_;
};

}  // namespace sorvanel
