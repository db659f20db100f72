// Finds a model's snapshot folder in the standard Hugging Face cache, where huggingface_hub
// (or Sorvanel) downloaded it: HF_HUB_CACHE, else $HF_HOME/hub, else
// $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub; the snapshot refs/main
// names. Never downloads: a test skips when the model is not there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace sorvanel::testing {

inline std::filesystem::path HubCacheFolder() {
  auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  if (const std::string cache = variable("HF_HUB_CACHE"); !cache.empty()) return cache;
  if (const std::string home = variable("HF_HOME"); !home.empty()) {
    return std::filesystem::path(home) / "hub";
  }
  if (const std::string xdg = variable("XDG_CACHE_HOME"); !xdg.empty()) {
    return std::filesystem::path(xdg) / "huggingface" / "hub";
  }
  return std::filesystem::path(variable("HOME")) / ".cache" / "huggingface" / "hub";
}

// The folder of `repo` ("org/name") at its main revision, or nullopt when the cache lacks it
// or `file` in it.
inline std::optional<std::filesystem::path> CachedSnapshot(const std::string& repo,
                                                           const std::string& file) {
  std::string folder = "models--" + repo;
  for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/')) {
    folder.replace(at, 1, "--");
  }
  const std::filesystem::path model = HubCacheFolder() / folder;
  std::ifstream ref(model / "refs" / "main");
  std::string commit;
  if (!std::getline(ref, commit) || commit.empty()) return std::nullopt;
  const std::filesystem::path snapshot = model / "snapshots" / commit;
  std::error_code error;
  if (!std::filesystem::is_regular_file(snapshot / file, error)) return std::nullopt;
  return snapshot;
}

}  // namespace sorvanel::testing
