# Shared by the CI jobs: each job installs into a virtual environment of its
# own, made fresh from a clean checkout, so nothing leaks between jobs.

# scratch VAR: make a temporary folder, store its path in VAR, and remove it
# when the shell (or the subshell) that made it exits.
scratch_dirs=()
scratch() {
    local dir
    dir="$(mktemp -d)"
    scratch_dirs+=("$dir")
    trap 'rm -rf "${scratch_dirs[@]}"' EXIT
    printf -v "$1" '%s' "$dir"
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

# A Debian chroot of the free-threaded job's own --------------------------
# Named ft_ to stay apart from other jobs' chroot helpers. Nothing is mounted
# in it but /proc, unmounted on every way out before the folder goes.

ft_chroot_dirs=()

# ft_apt_mirror: the Debian mirror this machine's own apt sources name.
ft_apt_mirror() {
    local found
    found="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | grep -v '^ *#' | grep -oE '(https?|file)://[^ ]*/debian/?( |$)' | head -n1 | tr -d ' ')"
    echo "${found:-http://deb.debian.org/debian}"
}

# ft_chroot_release: unmount /proc in every chroot made, then remove each
# folder that has nothing mounted left (with the scratch folders, whose
# trap this one replaces: call scratch before ft_chroot_make, not after).
ft_chroot_release() {
    local root pids
    # What the job left running in the background goes first.
    pids="$(jobs -p)"
    if [ -n "$pids" ]; then kill $pids 2>/dev/null || true; wait 2>/dev/null || true; fi
    for root in "${ft_chroot_dirs[@]}"; do
        if mountpoint -q "$root/proc"; then
            umount "$root/proc" || umount -l "$root/proc" || true
        fi
        if grep -q " $root/" /proc/mounts; then
            echo "left $root in place: something is still mounted in it" >&2
        else
            rm -rf "$root"
        fi
    done
    rm -rf "${scratch_dirs[@]}"
}

# ft_chroot_make VAR SUITE: debootstrap a minimal Debian SUITE into a new
# folder (path in VAR), with /proc mounted, the machine's CA bundle and
# pip's settings copied in so that apt and pip reach the same registries.
ft_chroot_make() {
    local dir sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! command -v debootstrap >/dev/null; then
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq debootstrap >/dev/null
    fi
    dir="$(mktemp -d)"
    chmod 755 "$dir"  # apt drops to its own user inside
    ft_chroot_dirs+=("$dir")
    trap ft_chroot_release EXIT
    trap 'exit 130' INT TERM
    printf -v "$1" '%s' "$dir"
    $sudo debootstrap --variant=minbase --include=ca-certificates "$2" "$dir" \
        "$(ft_apt_mirror)" >/dev/null
    $sudo mount -t proc proc "$dir/proc"
    $sudo cp /etc/ssl/certs/ca-certificates.crt "$dir/etc/ssl/certs/ca-certificates.crt"
    if [ -e /etc/pip.conf ]; then $sudo cp /etc/pip.conf "$dir/etc/"; fi
    if [ -d /etc/xdg/pip ]; then
        $sudo mkdir -p "$dir/etc/xdg"
        $sudo cp -r /etc/xdg/pip "$dir/etc/xdg/"
    fi
    if [ -d "$HOME/.config/pip" ]; then
        $sudo mkdir -p "$dir/root/.config"
        $sudo cp -r "$HOME/.config/pip" "$dir/root/.config/"
    fi
}

# ft_chroot_run ROOT COMMAND: run COMMAND with bash in the chroot, in a clean
# environment with pip's variables passed on.
ft_chroot_run() {
    local root="$1" name
    shift
    local environment=(HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8
        SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt
        REQUESTS_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt)
    for name in $(compgen -e | grep '^PIP_'); do
        environment+=("$name=${!name}")
    done
    chroot "$root" /usr/bin/env -i "${environment[@]}" bash -c "$*"
}
