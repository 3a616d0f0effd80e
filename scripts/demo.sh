#!/usr/bin/env bash
# The demo: not built yet. It will tour the real pointer across windows with
# different cursors under Wine and show each change the watch reports.
echo "demo: not available yet; run 'bash scripts/test.sh' for the test suites" >&2
exit 1
