# Installs the Debian packages a script needs when they are missing. Sourced by the other
# scripts: `sorvanel_need_packages pkg...`. As root it runs apt-get; otherwise it prints
# the apt-get line to run and stops.
sorvanel_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# What every build needs: compiler, CMake, the engine's libraries (sphinxbase and the
# language model of pocketsphinx-en-us for the context fit, with xxHash's header to check
# that model), oneDNN for the reader's matrix products, Qt 6 Widgets, Qt's translation
# tools (lupdate, lrelease and their CMake functions) and Qt's own translations, the WordNet
# data and word list the default thesauri are generated from, and libcurl's header and
# nettle for the masked model's downloads from the Hub and their checksums (libcurl4 itself
# comes with the -dev package).
SORVANEL_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libpcre2-dev libutf8proc-dev libcli11-dev nlohmann-json3-dev
  libsphinxbase-dev pocketsphinx-en-us libxxhash-dev libdnnl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev libvulkan-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  wordnet-base wamerican-huge
  libcurl4-openssl-dev nettle-dev
)
# The window tests measure the Chinese captions, so they need the font that shows them.
SORVANEL_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev xauth
  fonts-wqy-microhei)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file, which CPack runs to find the
# libraries the programs need, fakeroot-free dpkg-deb, which comes with dpkg, and lintian,
# which checks the package against Debian's policy.
SORVANEL_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The window's captions are Chinese: a font with those glyphs for running it.
SORVANEL_RUN_PACKAGES=(fonts-wqy-microhei)
