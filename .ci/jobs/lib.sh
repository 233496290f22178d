# Shared by the CI jobs: each job installs into a virtual environment of its
# own, made fresh from a clean checkout, so nothing leaks between jobs.

# scratch VAR: make a temporary folder, store its path in VAR, and remove it
# when the shell (or the subshell) that made it exits. A subshell inherits
# the list but removes only its own folders; a folder with something still
# mounted below it is left (and named) rather than emptied through the mount.
scratch_dirs=()
scratch() {
    local dir
    dir="$(mktemp -d)"
    scratch_dirs+=("$BASHPID:$dir")
    trap _exit_cleanup EXIT
    # An interrupted job still cleans up: these exit, which runs the trap.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    printf -v "$1" '%s' "$dir"
}

_exit_cleanup() {
    local entry dir pids
    # Background workers first, so that nothing starts in a folder going.
    pids="$(jobs -p)"
    [ -z "$pids" ] || kill $pids 2>/dev/null
    for entry in "${scratch_dirs[@]}"; do
        [ "${entry%%:*}" = "$BASHPID" ] || continue
        dir="${entry#*:}"
        [ -d "$dir" ] || continue
        unmount_below "$dir" && rm -rf "$dir"
    done
}

# mounts_below DIR: the mount points at or below DIR, deepest first.
mounts_below() {
    local real
    real="$(realpath "$1")"
    awk -v root="$real" '$5 == root || index($5, root "/") == 1 { print $5 }' \
        /proc/self/mountinfo | sort -r
}

# unmount_below DIR: unmount everything mounted at or below DIR (a busy
# mount lazily), then check that nothing is left; fails if something is.
unmount_below() {
    local point left proc real
    real="$(realpath "$1")"
    # What still runs inside a chroot there keeps its mounts busy.
    for proc in /proc/[0-9]*; do
        case "$(readlink "$proc/root" 2>/dev/null)" in
            "$real" | "$real"/*) kill -9 "${proc#/proc/}" 2>/dev/null ;;
        esac
    done
    for point in $(mounts_below "$1"); do
        umount "$point" 2>/dev/null || umount -l "$point" || true
    done
    left="$(mounts_below "$1")"
    if [ -n "$left" ]; then
        echo "still mounted, not removed: $left" >&2
        return 1
    fi
}

# fresh_venv PYTHON: create and activate a new virtual environment, removed
# when the job ends.
fresh_venv() {
    local root venv
    scratch root
    venv="$root/venv"
    "$1" -m venv "$venv"
    # shellcheck disable=SC1091
    source "$venv/bin/activate"
    python -m pip install --quiet --upgrade pip
}

# find_python VERSION: print the path of a CPython VERSION (e.g. 3.12): the
# one on PATH, else the newest under pyenv's versions folder. pyenv's shims
# answer on PATH only for the versions it has made global, so each candidate
# must prove its version.
find_python() {
    local candidate
    for candidate in "$(command -v "python$1" || true)" \
        $(ls -d "${PYENV_ROOT:-$HOME/.pyenv}/versions/$1".*/bin/"python$1" 2>/dev/null | sort -rV); do
        if [ -n "$candidate" ] && "$candidate" -c \
            "import sys; sys.exit(sys.version_info[:2] != tuple(map(int, '$1'.split('.'))))" \
            >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    echo "no CPython $1 on PATH or under ${PYENV_ROOT:-$HOME/.pyenv}/versions" >&2
    return 1
}

# debug_python: install Debian's debug interpreter with its headers when it
# is missing; it counts references and memory blocks (sys.gettotalrefcount).
debug_python() {
    if ! command -v python3.11-dbg >/dev/null || [ ! -e /usr/include/python3.11d/Python.h ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
            python3.11-dbg python3.11-dev libpython3.11-dbg >/dev/null
    fi
}

# debug_suite PYTEST_ARGS...: the suite on the debug interpreter, built
# against its headers.
debug_suite() {
    debug_python
    fresh_venv python3.11-dbg
    python -m pip install --quiet '.[test]'
    python -m pytest -p no:cacheprovider "$@"
}

# need_tool COMMAND PACKAGE: install the Debian PACKAGE (as root or with
# sudo) when COMMAND is not on PATH.
need_tool() {
    command -v "$1" >/dev/null && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$2" >/dev/null
}

# debian_mirror: the main Debian archive this machine's apt sources name
# (one-line and deb822 formats), not the security one.
debian_mirror() {
    local uri
    for uri in $(
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | sed -nE 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p'
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | sed -nE 's/^[[:space:]]*URIs:[[:space:]]*//Ip'
    ); do
        case "${uri%/}" in
            */debian) echo "${uri%/}"; return 0 ;;
        esac
    done
    echo "no Debian archive (a URI ending in /debian) in this machine's apt sources" >&2
    return 1
}

# pip_setting NAME: the values pip's configuration (files and PIP_*
# variables) gives NAME (e.g. find-links), one a line; nothing without pip.
pip_setting() {
    python3 -m pip config list 2>/dev/null \
        | sed -nE "s/^[^=]*\.$1='(.*)'\$/\1/p" | sed 's/\\n/ /g' | tr ' ' '\n' | sed '/^$/d' | sort -u
}

# debian_chroot ROOT SUITE PACKAGE...: Debian SUITE made from nothing at
# ROOT (a new folder inside a scratch folder, whose removal first unmounts
# what is below it: make that folder in the job's own shell, and this may
# run in the background), /proc mounted, the PACKAGEs installed, pip set up
# to reach the package index as it does here, and a copy of the checkout at
# /src.
debian_chroot() {
    local root=$1 suite=$2 mirror bundle path
    shift 2
    need_tool debootstrap debootstrap
    mirror="$(debian_mirror)" || return 1
    if ! debootstrap --variant=minbase --include=ca-certificates \
        "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1; then
        tail -n 20 "$root.debootstrap.log"
        return 1
    fi
    mount -t proc proc "$root/proc"
    if ! { chrooted "$root" apt-get -qq -o Acquire::Check-Valid-Until=false update \
        && chrooted "$root" apt-get install -y -qq --no-install-recommends "$@"; } \
        >"$root.apt.log" 2>&1; then
        tail -n 20 "$root.apt.log"
        return 1
    fi
    # After apt, which may rewrite the distribution's bundle: the bundle this
    # machine trusts (it may name a proxy's authority), at the same path.
    bundle="${PIP_CERT:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}"
    for path in "$bundle" /etc/pip.conf /etc/xdg/pip $(pip_setting cert) \
        $(pip_setting constraint) $(pip_setting requirement); do
        [ -e "$path" ] || continue
        mkdir -p "$root$(dirname "$path")"
        cp -a "$path" "$root$(dirname "$path")/"
    done
    # Local package folders pip's settings name, read-only at the same path.
    for path in $(pip_setting find-links) $(pip_setting index-url) \
        $(pip_setting extra-index-url); do
        path="${path#file://}"
        case "$path" in /*) ;; *) continue ;; esac
        # A file:// index names its simple/ folder; its files lie beside it.
        [ "$(basename "$path")" = simple ] && path="$(dirname "$path")"
        [ -d "$path" ] && ! mountpoint -q "$root$path" || continue
        mkdir -p "$root$path"
        mount --bind -o ro "$path" "$root$path"
    done
    # The checkout as a clean clone has it, with uncommitted changes.
    mkdir "$root/src"
    git ls-files -z --cached --others --exclude-standard \
        | tar --null -T - -cf - | tar -xf - -C "$root/src"
}

# chrooted ROOT COMMAND...: run COMMAND in the chroot at ROOT with a clean
# environment less this machine's pip and certificate settings.
chrooted() {
    local root=$1 bundle pass=()
    shift
    mapfile -t pass < <(env | grep -E '^PIP_[A-Z_]*=' || true)
    bundle="${PIP_CERT:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}"
    [ -e "$bundle" ] && pass+=(PIP_CERT="$bundle" SSL_CERT_FILE="$bundle" REQUESTS_CA_BUNDLE="$bundle")
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive PIP_DISABLE_PIP_VERSION_CHECK=1 "${pass[@]}" "$@"
}
