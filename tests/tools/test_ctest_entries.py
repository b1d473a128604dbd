"""What CTest knows of the build's tests."""
import json
import os
import subprocess


def test_every_entry_has_a_finite_time_limit():
    listing = subprocess.run(["ctest", "--test-dir", os.environ["QVX_BUILD_DIR"], "--show-only=json-v1"],
                             capture_output=True, text=True, timeout=60, check=True)
    tests = json.loads(listing.stdout)["tests"]
    limits = {test["name"]: {p["name"]: p["value"] for p in test.get("properties", [])}.get("TIMEOUT")
              for test in tests}
    assert len(limits) > 10
    assert {name: limit for name, limit in limits.items() if not limit or not 0 < limit <= 3600} == {}
