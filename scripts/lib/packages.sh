# Debian packages the build, the tests, the demo and the benchmarks need; sourced by scripts/test,
# scripts/demo and scripts/bench.
CAPCTL_PACKAGES=(
  cmake g++ make pkg-config locales util-linux
  clang libclang-rt-dev llvm
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libgl-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev nlohmann-json3-dev poppler-utils prometheus
  fonts-wqy-microhei
  mbpoll strace ser2net
  xvfb xauth xdotool x11-utils imagemagick libx11-dev libxtst-dev libmodbus-dev
  desktop-file-utils librsvg2-bin groff-base man-db dpkg-dev file binutils lintian
)

ensure_packages() {
  local missing=()
  local p
  for p in "${CAPCTL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages; install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
}

# One locale whose decimal separator is a comma, so the tests can show that the displays
# never depend on it. Only root can add one; without it that test is skipped.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ "$(id -u)" -eq 0 ] || return 0
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
}
