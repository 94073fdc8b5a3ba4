# shellcheck shell=bash disable=SC2034  # failed is read by the tests that source this file
# Shared by the install tests: a scratch directory removed on every way out, and failures that are
# reported one by one while the test goes on; the test ends with `exit $failed`.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
