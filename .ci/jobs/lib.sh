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
