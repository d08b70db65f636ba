# shellcheck shell=bash
# Shared by the CI scripts, which source it after changing to the repository's
# top directory.
export DEBIAN_FRONTEND=noninteractive

# need_packages [--no-recommends] PACKAGE...
# Installs those of the Debian packages that are missing, with one update of
# the package lists, and nothing when all are there. --no-recommends leaves out
# the packages that they only recommend. A package named NAME:ARCH for an
# architecture that dpkg does not yet know (wine32:i386) adds it first, so the
# update fetches that architecture's lists too.
need_packages() {
  local install=(apt-get install -y -qq -o DPkg::Lock::Timeout=300)
  if [ "${1:-}" = --no-recommends ]; then
    install+=(--no-install-recommends)
    shift
  fi
  local pkg arch missing=()
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for pkg in "${missing[@]}"; do
    [[ $pkg == *:* ]] || continue
    arch=${pkg##*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
      ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
    fi
  done
  apt-get update -qq
  "${install[@]}" "${missing[@]}" >/dev/null
}
