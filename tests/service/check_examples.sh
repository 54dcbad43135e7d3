#!/bin/sh
# promtool over the packaged examples: the scrape configuration, the alerting rules, and the
# rules' behaviour over made-up series.
#   check_examples.sh EXAMPLES_DIR RULES_TEST_FILE
set -eu
if ! command -v promtool >/dev/null 2>&1; then
  # CI (CI=true) installs it: there a missing promtool fails the test.
  [ "${CI:-}" != true ] || { echo "CI=true, but promtool (Debian package prometheus) is missing"; exit 1; }
  echo "SKIPPED: needs promtool (Debian package prometheus)"
  exit 77
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$1/prometheus.yml" "$1/norvela-rules.yml" "$2" "$dir/"
cd "$dir"
promtool check config prometheus.yml
promtool check rules norvela-rules.yml
promtool test rules "$(basename "$2")"
